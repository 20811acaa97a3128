// Sorting slices in place: the front ends of the unstable sort, and what the
// stable sort's front ends (alloc/src/slice/sort.h, which need scratch
// memory from the heap) share with them.
//
//   namespace sort = nolm::core::slice::sort;
//   sort::sort_unstable(v);                 // by `operator<`
//   sort::sort_unstable_by(v, [](const T& a, const T& b) { return a.x < b.x; });
//   sort::sort_unstable_by_key(v, [](const T& a) { return a.x; });
//
// `v` is a `Slice<T>`, a built-in array, or a container with
// `as_mut_slice()` (a `Vec<T>`). The comparison is a strict "less than"; the
// key form compares keys with `operator<` (the key function runs for each
// comparison, so it should be cheap).
//
// The unstable sort may reorder equal elements, works in place and never
// allocates. It takes one pass over input that is already sorted or strictly
// descending and O(n log n) comparisons otherwise.
//
// A comparison that is not a total order never breaks memory safety: the
// slice ends as some permutation of its elements, or the sort panics with
// "user-provided comparison function does not correctly implement a total
// order" (the slice is then still a permutation).
//
// Elements of trivially relocatable types (`moves_bitwise<T>`: trivially
// copyable ones and the library's owning types) are moved by copying bytes.
// Any other type is sorted by the same algorithm on swaps and moves
// (unstable/by_moves.h); such types must be movable.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/slice/sort/shared/shared.h"
#include "core/src/slice/sort/unstable/by_moves.h"
#include "core/src/slice/sort/unstable/unstable.h"

namespace nolm::core::slice::sort {

namespace detail {

template <class T>
inline Slice<T> to_slice(Slice<T> s) {
  return s;
}
template <class T, usize N>
inline Slice<T> to_slice(T (&a)[N]) {
  return Slice<T>(a, N);
}
template <class C>
requires requires(C& c) {
  c.as_mut_slice();
}
inline auto to_slice(C& c) {
  return c.as_mut_slice();
}

template <class T, class F>
void sort_unstable_impl(T* v, usize len, F& is_less) {
  if constexpr (moves_bitwise<T>) {
    unstable::sort(v, len, is_less);
  } else {
    static_assert(::std::is_move_constructible_v<T> && ::std::is_move_assignable_v<T>,
                  "sorted elements must be movable");
    unstable::by_moves::sort(v, len, is_less);
  }
}

template <class S, class F>
inline void sort_unstable_with(S&& s, F&& is_less) {
  auto v = detail::to_slice(s);
  using T = ::std::remove_reference_t<decltype(*v.ptr)>;
  static_assert(!::std::is_const_v<T>, "sorting needs a mutable slice");
  detail::sort_unstable_impl(v.ptr, v.len, is_less);
}

template <class T>
struct NaturalLess {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

template <class K>
struct KeyLess {
  K& key;
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return key(a) < key(b);
  }
};

template <class S>
using ElementOf = ::std::remove_reference_t<decltype(*detail::to_slice(::std::declval<S&>()).ptr)>;

}  // namespace detail

// Unstable sorts.

template <class S>
inline void sort_unstable(S&& s) {
  detail::sort_unstable_with(s, detail::NaturalLess<detail::ElementOf<S>>{});
}
template <class S, class F>
inline void sort_unstable_by(S&& s, F&& is_less) {
  detail::sort_unstable_with(s, is_less);
}
template <class S, class K>
inline void sort_unstable_by_key(S&& s, K&& key) {
  detail::sort_unstable_with(s, detail::KeyLess<::std::remove_reference_t<K>>{key});
}

}  // namespace nolm::core::slice::sort
