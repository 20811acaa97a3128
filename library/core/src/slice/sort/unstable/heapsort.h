// The unstable sort's fallback when quicksort keeps choosing bad pivots:
// heapsort, O(n log n) whatever the input, in place.
#pragma once

#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/shared.h"

namespace nolm::core::slice::sort::unstable::heapsort {

// Restores the max-heap property of v[..len] below `node`, whose subtrees
// are heaps: the node sinks, swapping with its greater child (the right one
// when the left is less than it), until neither child is greater.
template <class T, class F>
inline void sift_down(T* v, usize len, usize node, F& is_less) {
  for (;;) {
    usize child = 2 * node + 1;
    if (child >= len) break;
    if (child + 1 < len) child += is_less(v[child], v[child + 1]);
    if (!is_less(v[node], v[child])) break;
    shared::swap_nonoverlapping(v + node, v + child);
    node = child;
  }
}

// Sorts v[..len]: builds a max-heap by sifting down from the middle, then
// repeatedly swaps the root to the end of the shrinking heap and sifts the
// new root down.
template <class T, class F>
void heapsort(T* v, usize len, F& is_less) {
  for (usize i = len / 2; i-- > 0;) heapsort::sift_down(v, len, i, is_less);
  for (usize end = len; end-- > 1;) {
    shared::swap_nonoverlapping(v, v + end);
    heapsort::sift_down(v, end, 0, is_less);
  }
}

}  // namespace nolm::core::slice::sort::unstable::heapsort
