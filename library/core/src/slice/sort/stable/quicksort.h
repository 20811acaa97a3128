// The stable quicksort that sorts the unsorted stretches of the stable sort.
//
// Each partition goes through the scratch: elements that go left are
// written to its front in input order, the others to its back in reverse
// input order, and both are copied back so that each side keeps its input
// order. The pivot itself is never compared with itself; it is placed on
// the side the partition asks for.
//
// Equal elements: the right side of a partition is sorted with that
// partition's pivot as its "left ancestor". When a later pivot is not
// greater than its left ancestor, every element not greater than the pivot
// equals the ancestor, so they are split off and never looked at again:
// O(n log k) for k distinct values.
//
// After `limit` rounds the slice is handed to the merging sort instead,
// which bounds the work at O(n log n) whatever the pivots.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/pivot.h"
#include "core/src/slice/sort/shared/shared.h"
#include "core/src/slice/sort/shared/smallsort.h"

namespace nolm::core::slice::sort::stable::drift {
template <class T, class F>
void sort(T* v, usize len, T* scratch, usize scratch_len, bool eager_sort, F& is_less);
}  // namespace nolm::core::slice::sort::stable::drift

namespace nolm::core::slice::sort::stable::quicksort {

// Partitions v[..len] by `towards_left(elem, pivot)` through `scratch`
// (at least `len` elements) and returns the length of the left side. The
// pivot, v[pivot_pos], goes left exactly when `pivot_goes_left`. Stable on
// both sides.
template <class T, class F>
usize stable_partition(T* v, usize len, T* scratch, usize scratch_len, usize pivot_pos,
                       bool pivot_goes_left, F&& towards_left) {
  if (NOLM_UNLIKELY(scratch_len < len || pivot_pos >= len)) __builtin_trap();

  // `v` is only read until the copy back, so the pivot stays where it is.
  const T* pivot = v + pivot_pos;
  const T* scan = v;
  // The right side fills the scratch from its end: after i elements, of
  // which num_left went left, the next right element goes to
  // scratch[len - 1 - (i - num_left)] = scratch_rev + num_left.
  T* scratch_rev = scratch + len;
  usize num_left = 0;

  auto partition_one = [&](bool goes_left) {
    --scratch_rev;
    T* dst = (goes_left ? scratch : scratch_rev) + num_left;
    shared::copy_nonoverlapping(scan, dst, 1);
    num_left += goes_left;
    ++scan;
  };

  usize loop_end_pos = pivot_pos;
  for (;;) {
    if constexpr (sizeof(T) <= 16) {
      constexpr usize UNROLL_LEN = 4;
      const T* unroll_end =
          v + (loop_end_pos >= UNROLL_LEN - 1 ? loop_end_pos - (UNROLL_LEN - 1) : 0);
      while (scan < unroll_end) {
        partition_one(towards_left(*scan, *pivot));
        partition_one(towards_left(*scan, *pivot));
        partition_one(towards_left(*scan, *pivot));
        partition_one(towards_left(*scan, *pivot));
      }
    }
    const T* loop_end = v + loop_end_pos;
    while (scan < loop_end) partition_one(towards_left(*scan, *pivot));

    if (loop_end_pos == len) break;
    // The pivot itself, without comparing it with itself.
    partition_one(pivot_goes_left);
    loop_end_pos = len;
  }

  // The scratch holds a permutation of v: the left side in order, then the
  // right side reversed.
  shared::copy_nonoverlapping(scratch, v, num_left);
  for (usize i = 0; i < len - num_left; ++i) {
    shared::copy_nonoverlapping(scratch + (len - 1 - i), v + num_left + i, 1);
  }
  return num_left;
}

// Sorts v[..len] stably with `scratch` (at least max(len, 48) elements).
// `left_ancestor_pivot`, when not null, is a copy of an element known to be
// less than or equal to every element of the slice.
template <class T, class F>
void quicksort(T* v, usize len, T* scratch, usize scratch_len, u32 limit,
               const T* left_ancestor_pivot, F& is_less) {
  using shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD;
  while (len > SMALL_SORT_GENERAL_THRESHOLD) {
    if (limit == 0) {
      // Too many unbalanced partitions: merge instead.
      drift::sort(v, len, scratch, scratch_len, true, is_less);
      return;
    }
    --limit;

    const usize pivot_pos = shared::pivot::choose_pivot(v, len, is_less);
    // The right side is sorted after this round's partition has moved the
    // pivot, so it gets a copy as its ancestor.
    shared::ManuallyDrop<T> pivot_copy(v + pivot_pos);

    if (left_ancestor_pivot != nullptr && !is_less(*left_ancestor_pivot, v[pivot_pos])) {
      // Every element not greater than the pivot equals the ancestor: put
      // them left, done with them, and go on with the greater ones.
      const usize mid_eq =
          quicksort::stable_partition(v, len, scratch, scratch_len, pivot_pos, true,
                                      [&](const T& a, const T& b) { return !is_less(b, a); });
      v += mid_eq;
      len -= mid_eq;
      left_ancestor_pivot = nullptr;
      continue;
    }

    const usize left_len =
        quicksort::stable_partition(v, len, scratch, scratch_len, pivot_pos, false, is_less);
    quicksort::quicksort(v + left_len, len - left_len, scratch, scratch_len, limit,
                         pivot_copy.get(), is_less);
    len = left_len;
  }
  shared::smallsort::small_sort_general_with_scratch<true>(v, len, scratch, scratch_len, is_less);
}

}  // namespace nolm::core::slice::sort::stable::quicksort
