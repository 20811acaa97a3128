// Pivot selection for both quicksorts.
//
// Three candidates are taken at 0, 4/8 and 7/8 of the slice. Below 64
// elements the pivot is their median; from 64 up each candidate is itself
// the recursive pseudo-median of its own eighth of the slice, which tracks
// the true median well on large inputs at O(n^log8(3)) comparisons.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::slice::sort::shared::pivot {

inline constexpr usize PSEUDO_MEDIAN_REC_THRESHOLD = 64;

// The median of three elements: a when it lies between b and c, else the
// one of b and c that lies between the others.
template <class T, class F>
inline const T* median3(const T* a, const T* b, const T* c, F& is_less) {
  const bool x = is_less(*a, *b);
  const bool y = is_less(*a, *c);
  if (x != y) return a;
  // Both b and c are on the same side of a: when a is below both take the
  // lesser of them, when above both the greater.
  const bool z = is_less(*b, *c);
  return z != x ? c : b;
}

// The pseudo-median of the regions of `n` elements at a, b and c.
template <class T, class F>
const T* median3_rec(const T* a, const T* b, const T* c, usize n, F& is_less) {
  if (n >= 8) {
    const usize n8 = n / 8;
    a = pivot::median3_rec(a, a + n8 * 4, a + n8 * 7, n8, is_less);
    b = pivot::median3_rec(b, b + n8 * 4, b + n8 * 7, n8, is_less);
    c = pivot::median3_rec(c, c + n8 * 4, c + n8 * 7, n8, is_less);
  }
  return pivot::median3(a, b, c, is_less);
}

// The index of the chosen pivot in `v[..len]`, len >= 8.
template <class T, class F>
inline usize choose_pivot(const T* v, usize len, F& is_less) {
  if (NOLM_UNLIKELY(len < 8)) __builtin_trap();
  const usize len_div_8 = len / 8;
  const T* a = v;                  // [0, n/8)
  const T* b = v + len_div_8 * 4;  // [4n/8, 5n/8)
  const T* c = v + len_div_8 * 7;  // [7n/8, n)
  const T* chosen = len < PSEUDO_MEDIAN_REC_THRESHOLD
                        ? pivot::median3(a, b, c, is_less)
                        : pivot::median3_rec(a, b, c, len_div_8, is_less);
  return static_cast<usize>(chosen - v);
}

}  // namespace nolm::core::slice::sort::shared::pivot
