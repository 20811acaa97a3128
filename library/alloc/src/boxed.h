// `Box<T>`: a single owner of one heap-allocated `T`.
//
// The value lives in a block of sizeof(T) bytes aligned to alignof(T) from
// `__nolm_alloc`; a refused allocation goes to `handle_alloc_error` with
// that layout. Empty classes are the zero-sized values of C++: they get no
// block, and the box points at the dangling address alignof(T).
//
// A box is move-only; a moved-from box is empty (holds nothing) and its
// destruction does nothing. Dereferencing an empty box is a caller error.
// `into_raw` hands the block to the caller; `from_raw` takes back a pointer
// that `into_raw` produced. Display and Debug forward to the content.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/erased_box.h"
#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::alloc::boxed {

template <class T>
class Box {
  static_assert(!::std::is_array_v<T> && !::std::is_reference_v<T>, "Box holds a single object");
  static constexpr bool ZERO_SIZED = ::std::is_empty_v<T>;

 public:
  // Moves `value` into a new block.
  static Box new_(T value) {
    void* block = allocate();
    return Box(::new (block) T(::std::move(value)));
  }
  // Constructs the value in place from `args`.
  template <class... A>
  static Box make(A&&... args) {
    void* block = allocate();
    return Box(::new (block) T(::std::forward<A>(args)...));
  }
  // Takes back a pointer produced by `into_raw`.
  static Box from_raw(T* raw) { return Box(raw); }

  Box(Box&& o) noexcept : ptr_(o.ptr_) { o.ptr_ = nullptr; }
  Box& operator=(Box&& o) noexcept(::std::is_nothrow_destructible_v<T>) {
    if (this != &o) {
      release();
      ptr_ = o.ptr_;
      o.ptr_ = nullptr;
    }
    return *this;
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box() noexcept(::std::is_nothrow_destructible_v<T>) { release(); }

  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }

  // Gives up ownership: the caller must hand the pointer back to
  // `from_raw` (or destroy and free it with T's layout).
  T* into_raw() && {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }
  // Moves the value out and frees the block.
  T into_inner() && {
    T value(::std::move(*ptr_));
    release();
    return value;
  }

 private:
  explicit Box(T* p) : ptr_(p) {}

  static void* allocate() { return allocate_block<T>(); }
  void release() {
    if (ptr_ == nullptr) return;
    T* p = ptr_;
    ptr_ = nullptr;
    p->~T();
    if constexpr (!ZERO_SIZED) __nolm_dealloc(p, sizeof(T), alignof(T));
  }

  T* ptr_;  // null only after a move or `into_raw`
};
static_assert(sizeof(Box<int>) == sizeof(void*));

// Shorthand for `Box<T>::new_(value)`.
template <class T>
Box<::std::decay_t<T>> make_box(T&& value) {
  return Box<::std::decay_t<T>>::new_(::std::forward<T>(value));
}

}  // namespace nolm::alloc::boxed

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Display, T>
struct nolm::core::fmt::Display<nolm::alloc::boxed::Box<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Display, T> {
};
template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::alloc::boxed::Box<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Debug, T> {
};

// A box owns its value through a pointer, so it relocates as bytes.
template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::alloc::boxed::Box<T>> : ::std::true_type {};

namespace nolm {
using alloc::boxed::Box;
using alloc::boxed::make_box;
}  // namespace nolm
