// The unstable slice sort: insertion sort up to 20 elements, otherwise
// `ipnsort`: a slice that is one run already (non-descending, or strictly
// descending and then reversed) costs one pass; anything else goes to the
// quicksort with the limit 2 * floor(log2(len)) before heapsort takes over.
// In place: no allocation, O(log n) stack.
//
// Element types must satisfy `moves_bitwise<T>`; the front ends in sort.h
// route all other types through an array of pointers.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/shared.h"
#include "core/src/slice/sort/shared/smallsort.h"
#include "core/src/slice/sort/unstable/quicksort.h"

namespace nolm::core::slice::sort::unstable {

inline constexpr usize MAX_LEN_ALWAYS_INSERTION_SORT = 20;

template <class T, class F>
[[gnu::noinline]] void ipnsort(T* v, usize len, F& is_less) {
  const shared::ExistingRun run = shared::find_existing_run(v, len, is_less);
  if (run.len == len) {
    if (run.was_reversed) shared::reverse(v, len);
    return;
  }
  const u32 limit = 2 * shared::ilog2(len | 1);
  quicksort::quicksort(v, len, static_cast<const T*>(nullptr), limit, is_less);
}

// Sorts v[..len] by `is_less`; equal elements may be reordered.
template <class T, class F>
inline void sort(T* v, usize len, F& is_less) {
  static_assert(moves_bitwise<T>);
  if (NOLM_LIKELY(len < 2)) return;
  if (NOLM_LIKELY(len <= MAX_LEN_ALWAYS_INSERTION_SORT)) {
    shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
    return;
  }
  unstable::ipnsort(v, len, is_less);
}

}  // namespace nolm::core::slice::sort::unstable
