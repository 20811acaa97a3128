// `Option<T>`: a value or nothing.
//
// `None` converts to every `Option`; a `T` converts implicitly to a present
// value. `Option<T&>` holds a pointer. `unwrap`/`expect` on an absent value
// panic at the caller's location with the library's messages.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/ops/try.h"
#include "core/src/panic/location.h"
#include "core/src/str/str.h"

namespace nolm::core::option {

struct NoneType {
  friend constexpr bool operator==(NoneType, NoneType) { return true; }
};
inline constexpr NoneType None{};

// Panics "called `Option::unwrap()` on a `None` value".
[[noreturn]] NOLM_API NOLM_COLD void unwrap_failed(const Location& loc);
// Panics with `msg` alone.
[[noreturn]] NOLM_API NOLM_COLD void expect_failed(Str msg, const Location& loc);

template <class T>
class Option {
 public:
  using value_type = T;

  constexpr Option() noexcept : some_(false) {}
  constexpr Option(NoneType) noexcept : some_(false) {}
  template <class U = T>
    requires ::std::is_constructible_v<T, U&&> &&
             (!::std::is_same_v<::std::remove_cvref_t<U>, Option>) &&
             (!::std::is_same_v<::std::remove_cvref_t<U>, NoneType>)
  constexpr Option(U&& v) : some_(true) {
    ::new (static_cast<void*>(&value_)) T(::std::forward<U>(v));
  }
  Option(const Option& o) : some_(o.some_) {
    if (some_) ::new (static_cast<void*>(&value_)) T(o.value_);
  }
  Option(Option&& o) noexcept(::std::is_nothrow_move_constructible_v<T>) : some_(o.some_) {
    if (some_) ::new (static_cast<void*>(&value_)) T(::std::move(o.value_));
  }
  Option& operator=(const Option& o) {
    if (this != &o) {
      reset();
      if (o.some_) emplace(o.value_);
    }
    return *this;
  }
  Option& operator=(Option&& o) noexcept(::std::is_nothrow_move_constructible_v<T>) {
    if (this != &o) {
      reset();
      if (o.some_) emplace(::std::move(o.value_));
    }
    return *this;
  }
  ~Option() { reset(); }

  constexpr bool is_some() const { return some_; }
  constexpr bool is_none() const { return !some_; }
  explicit constexpr operator bool() const { return some_; }

  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }
  T&& operator*() && { return ::std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  T unwrap(const Location& loc = Location::caller()) && {
    if (!some_) unwrap_failed(loc);
    return take_value();
  }
  const T& unwrap(const Location& loc = Location::caller()) const& {
    if (!some_) unwrap_failed(loc);
    return value_;
  }
  T expect(Str msg, const Location& loc = Location::caller()) && {
    if (!some_) expect_failed(msg, loc);
    return take_value();
  }
  const T& expect(Str msg, const Location& loc = Location::caller()) const& {
    if (!some_) expect_failed(msg, loc);
    return value_;
  }
  T unwrap_or(T fallback) && { return some_ ? take_value() : ::std::move(fallback); }
  T unwrap_or(T fallback) const& { return some_ ? value_ : ::std::move(fallback); }

  // Moves the value out, leaving nothing.
  Option take() {
    Option out(::std::move(*this));
    reset();
    return out;
  }

  template <class... A>
  T& emplace(A&&... a) {
    reset();
    ::new (static_cast<void*>(&value_)) T(::std::forward<A>(a)...);
    some_ = true;
    return value_;
  }
  void reset() {
    if (some_) {
      value_.~T();
      some_ = false;
    }
  }

  template <class F>
  auto map(F&& f) && -> Option<::std::invoke_result_t<F, T&&>> {
    if (!some_) return None;
    return f(take_value());
  }

  friend bool operator==(const Option& a, const Option& b) {
    if (a.some_ != b.some_) return false;
    return !a.some_ || a.value_ == b.value_;
  }
  friend bool operator==(const Option& a, NoneType) { return !a.some_; }

 private:
  T take_value() {
    T v(::std::move(value_));
    reset();
    return v;
  }

  bool some_;
  union {
    T value_;
  };
};

// A borrowed value or nothing: one pointer, null meaning nothing.
template <class T>
class Option<T&> {
 public:
  constexpr Option() noexcept : ptr_(nullptr) {}
  constexpr Option(NoneType) noexcept : ptr_(nullptr) {}
  constexpr Option(T& v) noexcept : ptr_(&v) {}

  constexpr bool is_some() const { return ptr_ != nullptr; }
  constexpr bool is_none() const { return ptr_ == nullptr; }
  explicit constexpr operator bool() const { return ptr_ != nullptr; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  T& unwrap(const Location& loc = Location::caller()) const {
    if (!ptr_) unwrap_failed(loc);
    return *ptr_;
  }
  T& expect(Str msg, const Location& loc = Location::caller()) const {
    if (!ptr_) expect_failed(msg, loc);
    return *ptr_;
  }
  friend bool operator==(const Option& a, NoneType) { return a.ptr_ == nullptr; }

 private:
  T* ptr_;
};

template <class T>
Option<::std::decay_t<T>> Some(T&& v) {
  return Option<::std::decay_t<T>>(::std::forward<T>(v));
}

}  // namespace nolm::core::option

template <class T>
struct nolm::core::ops::TryTrait<nolm::core::option::Option<T>> {
  static bool is_break(const nolm::core::option::Option<T>& o) { return o.is_none(); }
  static nolm::core::option::NoneType residual(nolm::core::option::Option<T>&&) {
    return nolm::core::option::None;
  }
  static T output(nolm::core::option::Option<T>&& o) { return ::std::move(*o); }
};

namespace nolm {
using core::option::None;
using core::option::NoneType;
using core::option::Option;
using core::option::Some;
}  // namespace nolm
