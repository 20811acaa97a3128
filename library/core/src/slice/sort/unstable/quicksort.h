// The unstable quicksort of `ipnsort`.
//
// Partitioning is a branch-free Lomuto scheme run as a cyclic permutation:
// one element is lifted out, leaving a gap, and each scanned element moves
// exactly once, the element at the boundary of the "less" side filling the
// gap and the scanned element taking the boundary's place. The comparison
// result only advances the boundary, so the loop has no data-dependent
// branch. If a comparison unwinds, a guard drops the lifted element into
// the gap: the slice stays a permutation.
//
// Equal elements are handled as in the stable quicksort: the right side of
// a partition gets the pivot as its ancestor, and a later pivot that is not
// greater than its ancestor splits off all elements equal to it at once.
// After `limit` rounds the slice goes to heapsort.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/pivot.h"
#include "core/src/slice/sort/shared/shared.h"
#include "core/src/slice/sort/shared/smallsort.h"
#include "core/src/slice/sort/unstable/heapsort.h"

namespace nolm::core::slice::sort::unstable::quicksort {

// Partitions v[..len] (the pivot is elsewhere) so that the elements for
// which `is_less(elem, pivot)` come first; returns their number.
template <class T, class F>
usize partition_lomuto_branchless_cyclic(T* v, usize len, const T* pivot, F& is_less) {
  if (len == 0) return 0;

  // The first element is lifted out; its slot is the first gap.
  shared::ManuallyDrop<T> gap_value(v);
  shared::CopyOnDrop<T> gap(gap_value.get(), v, 1);
  usize num_lt = 0;
  T* right = v + 1;

  auto loop_body = [&](T* right_ptr) {
    const bool right_is_lt = is_less(*right_ptr, *pivot);
    T* left = v + num_lt;
    // The boundary element moves into the gap, the scanned one onto the
    // boundary; the scanned element's slot is the new gap.
    shared::copy(left, gap.dst, 1);
    shared::copy_nonoverlapping(right_ptr, left, 1);
    gap.dst = right_ptr;
    num_lt += right_is_lt;
  };

  constexpr usize UNROLL_LEN = sizeof(T) <= 16 ? 2 : 1;
  T* const unroll_end = v + (len - (UNROLL_LEN - 1));
  while (right < unroll_end) {
    loop_body(right++);
    if constexpr (UNROLL_LEN == 2) loop_body(right++);
  }
  T* const end = v + len;
  while (right < end) loop_body(right++);

  // Last, the lifted element itself: the boundary element fills the final
  // gap and the lifted one takes the boundary.
  const bool lifted_is_lt = is_less(*gap_value.get(), *pivot);
  T* left = v + num_lt;
  shared::copy(left, gap.dst, 1);
  shared::copy_nonoverlapping(gap_value.get(), left, 1);
  num_lt += lifted_is_lt;
  gap.len = 0;
  return num_lt;
}

// Places the pivot v[pivot_pos] between the elements less than it and the
// others; returns its final index.
template <class T, class F>
usize partition(T* v, usize len, usize pivot_pos, F& is_less) {
  if (len == 0) return 0;
  if (NOLM_UNLIKELY(pivot_pos >= len)) __builtin_trap();
  if (pivot_pos != 0) shared::swap_nonoverlapping(v, v + pivot_pos);
  const usize num_lt = quicksort::partition_lomuto_branchless_cyclic(v + 1, len - 1, v, is_less);
  if (NOLM_UNLIKELY(num_lt >= len)) __builtin_trap();
  if (num_lt != 0) shared::swap_nonoverlapping(v, v + num_lt);
  return num_lt;
}

// The small sort of the unstable quicksort: the general small sort over a
// stack scratch, presorting with 4-element networks. Elements so large
// that the scratch would exceed 4096 bytes are insertion sorted instead.
template <class T, class F>
inline void small_sort_general(T* v, usize len, F& is_less) {
  using shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN;
  if constexpr (sizeof(T) * SMALL_SORT_GENERAL_SCRATCH_LEN <= 4096) {
    alignas(T) unsigned char stack_buf[SMALL_SORT_GENERAL_SCRATCH_LEN * sizeof(T)];
    shared::smallsort::small_sort_general_with_scratch<false>(
        v, len, reinterpret_cast<T*>(stack_buf), SMALL_SORT_GENERAL_SCRATCH_LEN, is_less);
  } else {
    if (len >= 2) shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
  }
}

// Sorts v[..len]. `ancestor_pivot`, when not null, is an element known to
// be less than or equal to every element of the slice (the pivot of the
// partition whose right side this is; it lies just before the slice).
template <class T, class F>
void quicksort(T* v, usize len, const T* ancestor_pivot, u32 limit, F& is_less) {
  using shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD;
  while (len > SMALL_SORT_GENERAL_THRESHOLD) {
    if (limit == 0) {
      heapsort::heapsort(v, len, is_less);
      return;
    }
    --limit;

    const usize pivot_pos = shared::pivot::choose_pivot(v, len, is_less);
    if (ancestor_pivot != nullptr && !is_less(*ancestor_pivot, v[pivot_pos])) {
      // The pivot equals the ancestor, so it is the least element: split off
      // everything equal to it and go on with the greater ones.
      auto less_or_equal = [&](const T& a, const T& b) { return !is_less(b, a); };
      const usize num_le = quicksort::partition(v, len, pivot_pos, less_or_equal);
      v += num_le + 1;
      len -= num_le + 1;
      ancestor_pivot = nullptr;
      continue;
    }

    const usize num_lt = quicksort::partition(v, len, pivot_pos, is_less);
    quicksort::quicksort(v, num_lt, ancestor_pivot, limit, is_less);
    ancestor_pivot = v + num_lt;
    v += num_lt + 1;
    len -= num_lt + 1;
  }
  quicksort::small_sort_general(v, len, is_less);
}

}  // namespace nolm::core::slice::sort::unstable::quicksort
