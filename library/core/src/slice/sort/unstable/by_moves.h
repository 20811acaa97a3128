// The unstable sort for element types that are not trivially relocatable
// (a `std::string`, say): the same shape as the bitwise sort, in place and
// without allocation, but every element movement is a move construction,
// move assignment or swap, so each element is always a live object.
//
//   len <= 20                  insertion sort
//   already one run            one pass (reversed when strictly descending)
//   otherwise                  quicksort: pseudo-median pivot, partition by
//                              swaps; a pivot not above its ancestor pivot
//                              puts the run of equal elements left and skips
//                              it; after 2 * floor(log2(len)) bad levels the
//                              rest is heapsorted
//
// Whatever `is_less` answers, every index stays in bounds, and wherever it
// unwinds the slice holds each element exactly once: the one element ever
// held aside (by the insertion sort) is written back by a guard.
#pragma once

#include <utility>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/pivot.h"
#include "core/src/slice/sort/shared/shared.h"

namespace nolm::core::slice::sort::unstable::by_moves {

inline constexpr usize SMALL_SORT_THRESHOLD = 20;

template <class T>
inline void swap_elements(T& a, T& b) {
  using ::std::swap;
  swap(a, b);
}

// Sorts v[..len] by inserting each element into the sorted prefix before it.
template <class T, class F>
void insertion_sort(T* v, usize len, F& is_less) {
  for (usize i = 1; i < len; ++i) {
    if (!is_less(v[i], v[i - 1])) continue;
    T held(::std::move(v[i]));
    // Writes `held` into the gap on every exit, also when is_less unwinds.
    struct Gap {
      T* at;
      T& held;
      ~Gap() { *at = ::std::move(held); }
    } gap{v + i, held};
    do {
      *gap.at = ::std::move(gap.at[-1]);
      --gap.at;
    } while (gap.at != v && is_less(held, gap.at[-1]));
  }
}

template <class T, class F>
void sift_down(T* v, usize len, usize node, F& is_less) {
  for (;;) {
    usize child = 2 * node + 1;
    if (child >= len) return;
    if (child + 1 < len && is_less(v[child], v[child + 1])) ++child;
    if (!is_less(v[node], v[child])) return;
    swap_elements(v[node], v[child]);
    node = child;
  }
}

template <class T, class F>
void heapsort(T* v, usize len, F& is_less) {
  for (usize i = len / 2; i-- > 0;) by_moves::sift_down(v, len, i, is_less);
  for (usize end = len; end-- > 1;) {
    swap_elements(v[0], v[end]);
    by_moves::sift_down(v, end, 0, is_less);
  }
}

// With the pivot at v[0], moves the elements for which `goes_left(e, pivot)`
// holds before the others, then the pivot between them. Returns the pivot's
// final index. The scans are bounded by each other, never by the answers.
template <class T, class G>
usize partition(T* v, usize len, G&& goes_left) {
  usize l = 1;
  usize r = len;  // v[r..len) is known to go right
  for (;;) {
    while (l < r && goes_left(v[l], v[0])) ++l;
    while (l < r && !goes_left(v[r - 1], v[0])) --r;
    if (l >= r) break;
    --r;
    swap_elements(v[l], v[r]);
    ++l;
  }
  const usize mid = l - 1;
  if (mid != 0) swap_elements(v[0], v[mid]);
  return mid;
}

template <class T, class F>
void quicksort(T* v, usize len, const T* ancestor_pivot, u32 limit, F& is_less) {
  for (;;) {
    if (len <= SMALL_SORT_THRESHOLD) {
      by_moves::insertion_sort(v, len, is_less);
      return;
    }
    if (limit == 0) {
      by_moves::heapsort(v, len, is_less);
      return;
    }
    --limit;
    const usize p = shared::pivot::choose_pivot(v, len, is_less);
    if (p != 0) swap_elements(v[0], v[p]);

    // A pivot that is not above the ancestor pivot (which is at most every
    // element here) equals the least elements: put all elements equal to it
    // left, where they are done, and go on with the rest.
    if (ancestor_pivot != nullptr && !is_less(*ancestor_pivot, v[0])) {
      const usize mid = by_moves::partition(
          v, len, [&is_less](const T& e, const T& pivot) { return !is_less(pivot, e); });
      v += mid + 1;
      len -= mid + 1;
      ancestor_pivot = nullptr;
      continue;
    }

    const usize mid = by_moves::partition(
        v, len, [&is_less](const T& e, const T& pivot) { return is_less(e, pivot); });
    // The pivot is in its final place; it bounds everything to its right.
    T* right = v + mid + 1;
    const usize right_len = len - mid - 1;
    if (mid < right_len) {
      by_moves::quicksort(v, mid, ancestor_pivot, limit, is_less);
      v = right;
      len = right_len;
      ancestor_pivot = right - 1;
    } else {
      by_moves::quicksort(right, right_len, right - 1, limit, is_less);
      len = mid;
    }
  }
}

// Reverses v[..len] by swaps.
template <class T>
void reverse(T* v, usize len) {
  if (len < 2) return;
  for (usize lo = 0, hi = len - 1; lo < hi; ++lo, --hi) swap_elements(v[lo], v[hi]);
}

// Sorts v[..len] by `is_less`; equal elements may be reordered.
template <class T, class F>
void sort(T* v, usize len, F& is_less) {
  if (len < 2) return;
  if (len <= SMALL_SORT_THRESHOLD) {
    by_moves::insertion_sort(v, len, is_less);
    return;
  }
  const shared::ExistingRun run = shared::find_existing_run(v, len, is_less);
  if (run.len == len) {
    if (run.was_reversed) by_moves::reverse(v, len);
    return;
  }
  const u32 limit = 2 * shared::ilog2(len | 1);
  by_moves::quicksort(v, len, static_cast<const T*>(nullptr), limit, is_less);
}

}  // namespace nolm::core::slice::sort::unstable::by_moves
