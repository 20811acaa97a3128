// Relocation: moving a value to raw memory and ending it at its old place.
//
// The growable array, the B-tree's nodes and the sorts move elements around
// in bulk. For most of the library's own element types (numbers, views,
// `Vec`, `String`, `Box`, `Arc`, `io::Error`, ...) a byte copy followed by
// forgetting the source is such a move, and it is the fastest one. A C++
// type that keeps a pointer into itself (`std::string` with its short
// buffer, a node of an intrusive list) is not: after a byte copy it points
// into memory it no longer owns. So relocation is chosen per type:
//
//   TriviallyRelocatable<T>   bytewise                 move-construct + destroy
//   ----------------------    ----------------------   --------------------------
//   trivially copyable        yes
//   opted in (below)          yes
//   anything else                                      yes, one element at a time
//
// A type opts in by specialising `TriviallyRelocatable` to true right after
// its definition; it promises that no pointer to the object or into it is
// kept anywhere (in the object or elsewhere) that a byte copy would leave
// dangling. Templates opt in conditionally (`Option<T>` is exactly when `T`
// is). A derived class does not inherit the promise.
//
// The element-wise forms are `noexcept`: a move constructor that unwinds
// half-way through a range would leave elements both nowhere and twice, so
// such an unwind ends the process instead. A type that cannot be moved at
// all cannot be relocated, which is a compile error naming the reason.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/primitive.h"

namespace nolm::core::mem {

template <class T>
struct TriviallyRelocatable : ::std::bool_constant<::std::is_trivially_copyable_v<T>> {};

template <class T>
inline constexpr bool is_trivially_relocatable_v =
    TriviallyRelocatable<::std::remove_cv_t<T>>::value;

template <class T>
inline constexpr bool is_relocatable_v =
    is_trivially_relocatable_v<T> || ::std::is_move_constructible_v<T>;

namespace detail {
template <class T>
inline constexpr void check_relocatable() {
  static_assert(is_relocatable_v<T>,
                "this element type can be neither moved nor copied, so a container cannot move "
                "it to a new place: give it a move constructor");
}
}  // namespace detail

// Moves the live element at `src` into raw memory at `dst`; `src` is raw
// afterwards. `src` and `dst` must not overlap.
template <class T>
inline void relocate_at(T* src, T* dst) noexcept {
  detail::check_relocatable<T>();
  if constexpr (is_trivially_relocatable_v<T>) {
    __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T));
  } else if constexpr (::std::is_move_constructible_v<T>) {
    ::new (static_cast<void*>(dst)) T(::std::move(*src));
    src->~T();
  }
}

// Moves `n` live elements from `src` to raw memory at `dst`; the two ranges
// must not overlap.
template <class T>
inline void relocate_nonoverlapping(T* src, T* dst, usize n) noexcept {
  detail::check_relocatable<T>();
  if constexpr (is_trivially_relocatable_v<T>) {
    if (n != 0)
      __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
  } else if constexpr (::std::is_move_constructible_v<T>) {
    for (usize i = 0; i < n; ++i) {
      ::new (static_cast<void*>(dst + i)) T(::std::move(src[i]));
      src[i].~T();
    }
  }
}

// Moves `n` live elements from `src` to `dst`, where the ranges may overlap
// (a shift within one array). The part of `dst` outside `src` must be raw;
// afterwards the part of `src` outside `dst` is raw.
template <class T>
inline void relocate_overlapping(T* src, T* dst, usize n) noexcept {
  detail::check_relocatable<T>();
  if constexpr (is_trivially_relocatable_v<T>) {
    if (n != 0)
      __builtin_memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
  } else if constexpr (!::std::is_move_constructible_v<T>) {
    return;  // refused by check_relocatable above
  } else if (dst < src) {
    // Shifting down: the lowest target is raw first.
    for (usize i = 0; i < n; ++i) {
      ::new (static_cast<void*>(dst + i)) T(::std::move(src[i]));
      src[i].~T();
    }
  } else if (dst > src) {
    // Shifting up: the highest target is raw first.
    for (usize i = n; i-- > 0;) {
      ::new (static_cast<void*>(dst + i)) T(::std::move(src[i]));
      src[i].~T();
    }
  }
}

// The type-erased form of `relocate_nonoverlapping`, for the array core
// that grows blocks without knowing their element type.
template <class T>
void relocate_erased(void* src, void* dst, usize n) noexcept {
  relocate_nonoverlapping(static_cast<T*>(src), static_cast<T*>(dst), n);
}

// Storage for one value that the owner starts and ends by hand (a pair
// lifted out of a node, an element held aside by a sort).
template <class T>
struct alignas(T) RawSlot {
  unsigned char bytes[sizeof(T)];
  T* ptr() { return ::std::launder(reinterpret_cast<T*>(bytes)); }
  const T* ptr() const { return ::std::launder(reinterpret_cast<const T*>(bytes)); }
  // Moves the live value out; the slot is raw afterwards.
  T take() {
    T* p = ptr();
    T out(::std::move(*p));
    p->~T();
    return out;
  }
};

}  // namespace nolm::core::mem

// Declares a non-template type of the library trivially relocatable; used at
// namespace scope right after the type.
#define NOLM_TRIVIALLY_RELOCATABLE(...) \
  template <>                           \
  struct nolm::core::mem::TriviallyRelocatable<__VA_ARGS__> : ::std::true_type {}
