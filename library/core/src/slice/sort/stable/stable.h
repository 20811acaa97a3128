// The stable slice sort: insertion sort up to 20 elements, otherwise the
// run-merging sort in a scratch buffer. This layer has no heap: it sorts with
// the stack buffer when the request fits and otherwise leaves the slice to
// the allocating driver (`driftsort_main`, alloc/src/slice/sort.h), which
// hands it heap scratch.
//
// Scratch: max(len - len / 2, min(len, 8 000 000 / sizeof(T)), 48) elements.
// A slice can always be quicksorted whole up to about 8 MB of elements,
// while the largest ones still need only half their length. When that fits
// the 4096-byte stack buffer no allocation takes place; otherwise the
// buffer comes from the global allocator (a refused allocation ends in the
// allocation-failure path, a size overflow in "capacity overflow") and is
// released when the sort ends, also when it unwinds.
//
// Element types must satisfy `moves_bitwise<T>`; the stable front ends
// route all other types through an array of pointers.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/shared.h"
#include "core/src/slice/sort/shared/smallsort.h"
#include "core/src/slice/sort/stable/drift.h"

namespace nolm::core::slice::sort::stable {

// Slices up to this length are sorted by insertion alone.
inline constexpr usize MAX_LEN_ALWAYS_INSERTION_SORT = 20;
// Above this much scratch (in bytes) only half the slice is allocated.
inline constexpr usize MAX_FULL_ALLOC_BYTES = 8'000'000;
inline constexpr usize STACK_SCRATCH_BYTES = 4096;

// The scratch length the sort asks for, in elements of `elem_size` bytes.
// The small sort's 48 elements are part of the request, so a stack buffer
// that holds fewer (elements above 85 bytes) is never used for it.
inline constexpr usize driftsort_scratch_len(usize len, usize elem_size) {
  const usize max_full_alloc = MAX_FULL_ALLOC_BYTES / elem_size;
  const usize full = len < max_full_alloc ? len : max_full_alloc;
  const usize half = len - len / 2;
  usize wanted = half > full ? half : full;
  if (wanted < shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN) {
    wanted = shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN;
  }
  return wanted;
}

// Sorts v[..len] (len > 20) with the run-merging sort in the caller's
// scratch of `scratch_len` raw elements, at least
// `driftsort_scratch_len(len, sizeof(T))` of them or the whole stack
// buffer's worth.
template <class T, class F>
[[gnu::noinline]] void driftsort_in(T* v, usize len, T* scratch, usize scratch_len, F& is_less) {
  static_assert(moves_bitwise<T>);
  // Small slices sort best as one or two small sorts and a merge.
  const bool eager_sort = len <= shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD * 2;
  drift::sort(v, len, scratch, scratch_len, eager_sort, is_less);
}

// The stack buffer the drivers try first, in elements of `T`.
template <class T>
inline constexpr usize STACK_SCRATCH_LEN = STACK_SCRATCH_BYTES / sizeof(T);

// Sorts v[..len] stably when no scratch beyond the stack buffer is needed
// (insertion sort, or a scratch request that fits the buffer) and returns
// true; false leaves the slice untouched for a driver with heap scratch.
template <class T, class F>
inline bool sort_without_heap(T* v, usize len, F& is_less) {
  static_assert(moves_bitwise<T>);
  if (NOLM_LIKELY(len < 2)) return true;
  if (NOLM_LIKELY(len <= MAX_LEN_ALWAYS_INSERTION_SORT)) {
    shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
    return true;
  }
  if constexpr (STACK_SCRATCH_LEN < T >> 0) {
    if (driftsort_scratch_len(len, sizeof(T)) <= STACK_SCRATCH_LEN<T>) {
      alignas(T) unsigned char stack_buf[STACK_SCRATCH_LEN<T> * sizeof(T)];
      stable::driftsort_in(v, len, reinterpret_cast<T*>(stack_buf), STACK_SCRATCH_LEN<T>, is_less);
      return true;
    }
  }
  return false;
}

}  // namespace nolm::core::slice::sort::stable
