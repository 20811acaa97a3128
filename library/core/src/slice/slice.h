// `Slice<T>`: a borrowed view of `len` consecutive elements.
//
// `Slice<const T>` is a shared view, `Slice<T>` a mutable one. Indexing and
// sub-slicing check their bounds and panic with the library's messages at
// the caller's location (`operator[]` through `Index`, index.h); the
// `_unchecked` forms do not.
#pragma once

#include <compare>
#include <type_traits>

#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"
#include "core/src/slice/index.h"

namespace nolm::core::slice {

template <class T>
requires ::std::three_way_comparable<T>
constexpr ::std::compare_three_way_result_t<T> lexicographic_compare(const T* a, usize alen,
                                                                     const T* b, usize blen);

template <class T>
struct Slice;

template <class T>
inline constexpr bool is_slice_v = false;
template <class T>
inline constexpr bool is_slice_v<Slice<T>> = true;

// A contiguous container of the C++ standard library or one shaped like it
// (`std::vector`, `std::array`, `std::span`): a `value_type`, `data()`
// giving a pointer to elements that a `T*` may point to, and `size()`.
// A mutable view needs an lvalue; a shared one may view a temporary for
// the length of the full expression, as in a call `f(std::vector{1, 2})`.
template <class C, class T>
concept ContiguousOf = requires(C& c) {
  typename ::std::remove_cvref_t<C>::value_type;
  c.data();
  c.size();
}
&&::std::is_pointer_v<decltype(::std::declval<C&>().data())>&& ::std::is_same_v<
    ::std::remove_cv_t<::std::remove_pointer_t<decltype(::std::declval<C&>().data())>>,
    ::std::remove_cv_t<T>>&& ::std::is_convertible_v<decltype(::std::declval<C&>().data()), T*> &&
    !is_slice_v<::std::remove_cvref_t<C>> &&
    (::std::is_lvalue_reference_v<C> || ::std::is_const_v<T>);

template <class T>
struct Slice {
  T* ptr = nullptr;
  usize len = 0;

  constexpr Slice() = default;
  constexpr Slice(T* p, usize n) : ptr(p), len(n) {}
  template <usize N>
  constexpr Slice(T (&a)[N]) : ptr(a), len(N) {}
  // A mutable view converts to a shared one.
  template <class U>
  requires(::std::is_same_v<const U, T> && !::std::is_same_v<U, T>) constexpr Slice(Slice<U> s)
      : ptr(s.ptr), len(s.len) {}
  // A view of a standard contiguous container's elements (see
  // `ContiguousOf`); the container must outlive the view.
  template <class C>
  requires ContiguousOf<C, T>
  constexpr Slice(C&& c) : ptr(c.data()), len(static_cast<usize>(c.size())) {}

  constexpr T* data() const { return ptr; }
  constexpr usize size() const { return len; }
  constexpr bool is_empty() const { return len == 0; }
  constexpr T* begin() const { return ptr; }
  constexpr T* end() const { return ptr + len; }

  // Panics at the caller's location (see index.h) when i >= len.
  T& operator[](Index i) const {
    if (NOLM_UNLIKELY(i.value >= len)) panicking::panic_bounds_check(i.value, len, i.loc);
    return ptr[i.value];
  }
  T& at(usize i, const Location& loc = Location::caller()) const {
    if (NOLM_UNLIKELY(i >= len)) panicking::panic_bounds_check(i, len, loc);
    return ptr[i];
  }
  // Elements [start, end).
  Slice subslice(usize start, usize end, const Location& loc = Location::caller()) const {
    if (NOLM_UNLIKELY(start > end || end > len)) index::slice_index_fail(start, end, len, loc);
    return Slice(ptr + start, end - start);
  }
  constexpr Slice slice_unchecked(usize start, usize end) const {
    return Slice(ptr + start, end - start);
  }

  // Element-wise equality, and the lexicographic order (a prefix first).
  // A shared and a mutable view of the same type compare too.
  friend constexpr bool operator==(Slice a, Slice b) requires requires(const T& x) {
    static_cast<bool>(x == x);
  }
  {
    if (a.len != b.len) return false;
    for (usize i = 0; i < a.len; ++i)
      if (!(a.ptr[i] == b.ptr[i])) return false;
    return true;
  }
  friend constexpr auto operator<=>(Slice a, Slice b) requires ::std::three_way_comparable<T> {
    return lexicographic_compare(a.ptr, a.len, b.ptr, b.len);
  }
};

// The order of two element runs: the first unequal pair, else the lengths.
template <class T>
requires ::std::three_way_comparable<T>
constexpr ::std::compare_three_way_result_t<T> lexicographic_compare(const T* a, usize alen,
                                                                     const T* b, usize blen) {
  const usize n = alen < blen ? alen : blen;
  for (usize i = 0; i < n; ++i) {
    auto c = a[i] <=> b[i];
    if (c != 0) return c;
  }
  return alen <=> blen;
}

}  // namespace nolm::core::slice

namespace nolm {
using core::slice::Slice;
}
