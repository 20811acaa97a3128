// The stable sorts: the front ends that may need scratch memory from the
// heap, over the algorithms of core/src/slice/sort/.
//
//   namespace slice = nolm::alloc::slice;
//   slice::sort(v);                         // stable, by `operator<`
//   slice::sort_by(v, [](const T& a, const T& b) { return a.x < b.x; });
//   slice::sort_by_key(v, [](const T& a) { return a.x; });
//   slice::sort_unstable(v);                // the in-place sorts, for one include
//
// `v` is a `Slice<T>`, a built-in array, or a container with
// `as_mut_slice()` (a `Vec<T>`). The stable sort keeps equal elements in
// their input order. It needs scratch memory: on the stack up to 4096 bytes,
// else from the global allocator, about half to all of the slice (a refused
// allocation ends in the allocation-failure path, a size overflow in
// "capacity overflow"); the block is released when the sort ends, also when
// it unwinds.
//
// Elements of trivially relocatable types are sorted by the run-merging sort
// moving bytes. Any other type is sorted through an array of pointers to its
// elements (stability follows from their input order), after which each
// element is moved once into place; such types must be movable.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/raw_vec/raw_vec.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/sort/sort.h"
#include "core/src/slice/sort/stable/stable.h"

namespace nolm::alloc::slice {

using core::slice::sort::sort_unstable;
using core::slice::sort::sort_unstable_by;
using core::slice::sort::sort_unstable_by_key;

namespace sort_detail {

namespace core_sort = core::slice::sort;

// The allocating driver: heap scratch of the size the sort asks for.
template <class T, class F>
[[gnu::noinline]] void driftsort_main(T* v, usize len, F& is_less) {
  const usize alloc_len = core_sort::stable::driftsort_scratch_len(len, sizeof(T));
  raw_vec::RawVec<T> heap_buf = raw_vec::RawVec<T>::with_capacity(alloc_len);
  core_sort::stable::driftsort_in(v, len, heap_buf.ptr(), alloc_len, is_less);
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

template <class T, class F>
void stable_sort(T* v, usize len, F& is_less) {
  if constexpr (core_sort::moves_bitwise<T>) {
    if (!core_sort::stable::sort_without_heap(v, len, is_less))
      sort_detail::driftsort_main(v, len, is_less);
  } else {
    static_assert(::std::is_move_constructible_v<T> && ::std::is_move_assignable_v<T>,
                  "sorted elements must be movable");
    if (len < 2) return;
    // Sort pointers to the elements, then move every element once into
    // place. The elements are not touched before the pointer sort has
    // finished, so a panic in the comparison leaves them as they were.
    constexpr usize STACK_LEN = 4096 / sizeof(T*);
    T* stack_order[STACK_LEN];
    raw_vec::RawVec<T*> heap_order;
    T** order = stack_order;
    if (len > STACK_LEN) {
      heap_order = raw_vec::RawVec<T*>::with_capacity(len);
      order = heap_order.ptr();
    }
    for (usize i = 0; i < len; ++i) order[i] = v + i;
    auto by_target = [&is_less](T* const& a, T* const& b) -> bool { return is_less(*a, *b); };
    sort_detail::stable_sort(order, len, by_target);
    sort_detail::apply_order(v, order, len);
  }
}

template <class S, class F>
inline void stable_sort_with(S&& s, F&& is_less) {
  auto v = core_sort::detail::to_slice(s);
  using T = ::std::remove_reference_t<decltype(*v.ptr)>;
  static_assert(!::std::is_const_v<T>, "sorting needs a mutable slice");
  sort_detail::stable_sort(v.ptr, v.len, is_less);
}

}  // namespace sort_detail

template <class S>
inline void sort(S&& s) {
  sort_detail::stable_sort_with(
      s, core::slice::sort::detail::NaturalLess<core::slice::sort::detail::ElementOf<S>>{});
}
template <class S, class F>
inline void sort_by(S&& s, F&& is_less) {
  sort_detail::stable_sort_with(s, is_less);
}
template <class S, class K>
inline void sort_by_key(S&& s, K&& key) {
  sort_detail::stable_sort_with(
      s, core::slice::sort::detail::KeyLess<::std::remove_reference_t<K>>{key});
}

}  // namespace nolm::alloc::slice
