// Sorting slices: the front ends of the stable and the unstable sort.
//
//   namespace sort = nolm::core::slice::sort;
//   sort::sort(v);                          // stable, by `operator<`
//   sort::sort_by(v, [](const T& a, const T& b) { return a.x < b.x; });
//   sort::sort_by_key(v, [](const T& a) { return a.x; });
//   sort::sort_unstable(v);                 // and sort_unstable_by(_key)
//
// `v` is a `Slice<T>`, a built-in array, or a container with
// `as_mut_slice()` (a `Vec<T>`). The comparison is a strict "less than"; the
// key form compares keys with `operator<` (the key function runs for each
// comparison, so it should be cheap).
//
// The stable sort keeps equal elements in their input order; it needs
// scratch memory (on the stack up to 4096 bytes, else from the global
// allocator, about half to all of the slice). The unstable sort may reorder
// equal elements, works in place and never allocates. Both take one pass
// over input that is already sorted or strictly descending and O(n log n)
// comparisons otherwise.
//
// A comparison that is not a total order never breaks memory safety: the
// slice ends as some permutation of its elements, or the sort panics with
// "user-provided comparison function does not correctly implement a total
// order" (the slice is then still a permutation).
//
// Elements of trivially relocatable types (`moves_bitwise<T>`: trivially
// copyable ones and the library's owning types) are moved by copying bytes. Any other type is sorted through an
// array of pointers to its elements, after which the elements are put in
// place by move construction and assignment; such types must be movable.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/raw_vec/raw_vec.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/slice/sort/shared/shared.h"
#include "core/src/slice/sort/stable/stable.h"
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

// Moves the elements of v[..len] so that position i receives *order[i];
// `order` is a permutation of the element addresses. Each cycle of the
// permutation is walked once with one element held aside, and each visited
// entry is reset to point at its own place. The pointer sort always leaves
// a permutation; should a walk ever reach an entry already placed, it stops
// the process rather than loop.
template <class T>
void apply_order(T* v, T** order, usize len) {
  for (usize i = 0; i < len; ++i) {
    if (order[i] == v + i) continue;
    T held(::std::move(v[i]));
    usize j = i;
    for (;;) {
      const usize k = static_cast<usize>(order[j] - v);
      if (NOLM_UNLIKELY(k == j || k >= len)) __builtin_trap();
      order[j] = v + j;
      if (k == i) {
        v[j] = ::std::move(held);
        break;
      }
      v[j] = ::std::move(v[k]);
      j = k;
    }
  }
}

template <bool STABLE, class T, class F>
void sort_impl(T* v, usize len, F& is_less) {
  if constexpr (moves_bitwise<T>) {
    if constexpr (STABLE) {
      stable::sort(v, len, is_less);
    } else {
      unstable::sort(v, len, is_less);
    }
  } else {
    static_assert(::std::is_move_constructible_v<T> && ::std::is_move_assignable_v<T>,
                  "sorted elements must be movable");
    if (len < 2) return;
    // Sort pointers to the elements (stability follows from their input
    // order), then move every element once into place. The elements are not
    // touched before the pointer sort has finished, so a panic in the
    // comparison leaves them as they were.
    constexpr usize STACK_LEN = 4096 / sizeof(T*);
    T* stack_order[STACK_LEN];
    alloc::raw_vec::RawVec<T*> heap_order;
    T** order = stack_order;
    if (len > STACK_LEN) {
      heap_order = alloc::raw_vec::RawVec<T*>::with_capacity(len);
      order = heap_order.ptr();
    }
    for (usize i = 0; i < len; ++i) order[i] = v + i;
    auto by_target = [&is_less](T* const& a, T* const& b) -> bool { return is_less(*a, *b); };
    detail::sort_impl<STABLE>(order, len, by_target);
    detail::apply_order(v, order, len);
  }
}

template <bool STABLE, class S, class F>
inline void sort_with(S&& s, F&& is_less) {
  auto v = detail::to_slice(s);
  using T = ::std::remove_reference_t<decltype(*v.ptr)>;
  static_assert(!::std::is_const_v<T>, "sorting needs a mutable slice");
  detail::sort_impl<STABLE>(v.ptr, v.len, is_less);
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

// Stable sorts.

template <class S>
inline void sort(S&& s) {
  detail::sort_with<true>(s, detail::NaturalLess<detail::ElementOf<S>>{});
}
template <class S, class F>
inline void sort_by(S&& s, F&& is_less) {
  detail::sort_with<true>(s, is_less);
}
template <class S, class K>
inline void sort_by_key(S&& s, K&& key) {
  detail::sort_with<true>(s, detail::KeyLess<::std::remove_reference_t<K>>{key});
}

// Unstable sorts.

template <class S>
inline void sort_unstable(S&& s) {
  detail::sort_with<false>(s, detail::NaturalLess<detail::ElementOf<S>>{});
}
template <class S, class F>
inline void sort_unstable_by(S&& s, F&& is_less) {
  detail::sort_with<false>(s, is_less);
}
template <class S, class K>
inline void sort_unstable_by_key(S&& s, K&& key) {
  detail::sort_with<false>(s, detail::KeyLess<::std::remove_reference_t<K>>{key});
}

}  // namespace nolm::core::slice::sort
