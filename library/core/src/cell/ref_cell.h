// `RefCell<T>`: a value borrowed mutably or shared, checked at run time.
//
// The borrow counter is a signed word: 0 free, n > 0 shared borrows, -1 one
// exclusive borrow. `borrow_mut` on a cell that is borrowed in any way
// panics "RefCell already borrowed"; `borrow` on a mutably borrowed cell
// panics "RefCell already mutably borrowed"; the `try_` forms return the
// error instead (`BorrowMutError`, `BorrowError`), whose `Display` is that
// same text. Each guard (`RefMut`, `Ref`) gives its borrow back when
// destroyed, also while a panic unwinds through it.
//
// Single-threaded: the counter is not atomic, so a cell shared between
// threads must sit behind a lock (the standard streams keep theirs inside
// a re-entrant lock).
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/str/str.h"

namespace nolm::core::cell {

// Why `try_borrow` failed: the cell is borrowed mutably.
struct BorrowError {
  friend constexpr bool operator==(BorrowError, BorrowError) { return true; }
};
// Why `try_borrow_mut` failed: the cell is borrowed in some way.
struct BorrowMutError {
  friend constexpr bool operator==(BorrowMutError, BorrowMutError) { return true; }
};

template <class T>
class RefCell;

// An exclusive borrow of a `RefCell`'s value.
template <class T>
class RefMut {
 public:
  RefMut(RefMut&& o) noexcept : cell_(o.cell_) { o.cell_ = nullptr; }
  RefMut(const RefMut&) = delete;
  RefMut& operator=(const RefMut&) = delete;
  ~RefMut() {
    if (cell_ != nullptr) cell_->borrow_ = 0;
  }
  T& operator*() const { return cell_->value_; }
  T* operator->() const { return &cell_->value_; }

 private:
  friend class RefCell<T>;
  explicit RefMut(const RefCell<T>* cell) : cell_(cell) {}
  const RefCell<T>* cell_;
};

// A shared borrow of a `RefCell`'s value.
template <class T>
class Ref {
 public:
  Ref(Ref&& o) noexcept : cell_(o.cell_) { o.cell_ = nullptr; }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (cell_ != nullptr) --cell_->borrow_;
  }
  const T& operator*() const { return cell_->value_; }
  const T* operator->() const { return &cell_->value_; }

 private:
  friend class RefCell<T>;
  explicit Ref(const RefCell<T>* cell) : cell_(cell) {}
  const RefCell<T>* cell_;
};

template <class T>
class RefCell {
 public:
  constexpr RefCell() requires ::std::is_default_constructible_v<T> : borrow_(0), value_() {}
  constexpr explicit RefCell(T value) : borrow_(0), value_(::std::move(value)) {}
  // Moving takes the value along (for building a cell in place inside a
  // lock); the source must not be borrowed.
  constexpr RefCell(RefCell&& o) noexcept(::std::is_nothrow_move_constructible_v<T>)
      : borrow_(0), value_(::std::move(o.value_)) {}
  RefCell(const RefCell&) = delete;
  RefCell& operator=(const RefCell&) = delete;

  RefMut<T> borrow_mut(const Location& loc = Location::caller()) const {
    if (borrow_ != 0) panic_already_borrowed(loc);
    borrow_ = -1;
    return RefMut<T>(this);
  }
  result::Result<RefMut<T>, BorrowMutError> try_borrow_mut() const {
    if (borrow_ != 0) return result::Err(BorrowMutError{});
    borrow_ = -1;
    return result::Ok(RefMut<T>(this));
  }
  Ref<T> borrow(const Location& loc = Location::caller()) const {
    if (borrow_ < 0) panic_already_mutably_borrowed(loc);
    ++borrow_;
    return Ref<T>(this);
  }
  result::Result<Ref<T>, BorrowError> try_borrow() const {
    if (borrow_ < 0) return result::Err(BorrowError{});
    ++borrow_;
    return result::Ok(Ref<T>(this));
  }

  // Direct access for an owner that holds the cell exclusively.
  T& get_mut() { return value_; }
  // The value's address, whatever the borrow state.
  T* as_ptr() const { return &value_; }
  // 0 free, n > 0 shared borrows, -1 borrowed mutably.
  isize borrow_state() const { return borrow_; }

 private:
  friend class RefMut<T>;
  friend class Ref<T>;
  mutable isize borrow_;
  mutable T value_;
};

}  // namespace nolm::core::cell

template <>
struct nolm::core::fmt::Display<nolm::core::cell::BorrowError> {
  static Result fmt(const nolm::core::cell::BorrowError&, Formatter& f) {
    return f.pad(Str("RefCell already mutably borrowed"));
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::cell::BorrowError> {
  static Result fmt(const nolm::core::cell::BorrowError&, Formatter& f) {
    return f.debug_struct(Str("BorrowError")).finish_non_exhaustive();
  }
};
template <>
struct nolm::core::fmt::Display<nolm::core::cell::BorrowMutError> {
  static Result fmt(const nolm::core::cell::BorrowMutError&, Formatter& f) {
    return f.pad(Str("RefCell already borrowed"));
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::cell::BorrowMutError> {
  static Result fmt(const nolm::core::cell::BorrowMutError&, Formatter& f) {
    return f.debug_struct(Str("BorrowMutError")).finish_non_exhaustive();
  }
};
