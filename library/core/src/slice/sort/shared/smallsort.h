// The small sorts that end both slice sorts: insertion sort, the stable
// 4- and 8-element sorting networks, and `small_sort_general_with_scratch`,
// which sorts up to 32 elements by presorting the two halves into a scratch
// buffer and merging them back from both ends at once.
//
// The bidirectional merge is the one place where a comparison that is not a
// total order becomes visible: the two cursors meet exactly only when the
// answers were consistent. If they do not, the slice is restored from the
// scratch (which holds a permutation of it) and the sort panics with
// `panic_on_ord_violation`.
#pragma once

#include <initializer_list>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/shared.h"

namespace nolm::core::slice::sort::shared::smallsort {

// Slices up to this length are finished by the small sort.
inline constexpr usize SMALL_SORT_GENERAL_THRESHOLD = 32;
// The scratch the small sort needs: the slice plus 16 for two 8-element
// network temporaries.
inline constexpr usize SMALL_SORT_GENERAL_SCRATCH_LEN = SMALL_SORT_GENERAL_THRESHOLD + 16;

// Panics with "user-provided comparison function does not correctly
// implement a total order".
[[noreturn]] NOLM_API NOLM_COLD void panic_on_ord_violation();

// Inserts `*tail` into the sorted range [begin, tail), shifting the greater
// elements one place right. `tail > begin`.
template <class T, class F>
inline void insert_tail(T* begin, T* tail, F& is_less) {
  T* sift = tail - 1;
  if (!is_less(*tail, *sift)) return;

  ManuallyDrop<T> tmp(tail);
  // Until the loop ends `gap.dst` is the hole; the guard fills it with `tmp`.
  CopyOnDrop<T> gap{tmp.get(), tail, 1};
  for (;;) {
    shared::copy_nonoverlapping(sift, gap.dst, 1);
    gap.dst = sift;
    if (sift == begin) break;
    --sift;
    if (!is_less(*tmp.get(), *sift)) break;
  }
}

// Sorts `v[..len]` given that `v[..offset]` is sorted; 0 < offset <= len.
template <class T, class F>
inline void insertion_sort_shift_left(T* v, usize len, usize offset, F& is_less) {
  if (NOLM_UNLIKELY(offset == 0 || offset > len)) __builtin_trap();
  for (T* tail = v + offset; tail != v + len; ++tail) smallsort::insert_tail(v, tail, is_less);
}

// Stably sorts the 4 elements at `src` into `dst` (no overlap) with five
// comparisons. Whatever the answers, `dst` receives each element once.
template <class T, class F>
inline void sort4_stable(const T* src, T* dst, F& is_less) {
  // Sort the pairs (0, 1) and (2, 3): a <= b, c <= d.
  const bool c1 = is_less(src[1], src[0]);
  const bool c2 = is_less(src[3], src[2]);
  const T* a = src + c1;
  const T* b = src + !c1;
  const T* c = src + 2 + c2;
  const T* d = src + 2 + !c2;

  // The minimum is the lesser of a and c, the maximum the greater of b and d;
  // on ties the earlier element stays in front.
  const bool c3 = is_less(*c, *a);
  const bool c4 = is_less(*d, *b);
  const T* min = c3 ? c : a;
  const T* max = c4 ? b : d;
  const T* unknown_left = c3 ? a : (c4 ? c : b);
  const T* unknown_right = c4 ? d : (c3 ? b : c);

  const bool c5 = is_less(*unknown_right, *unknown_left);
  const T* lo = c5 ? unknown_right : unknown_left;
  const T* hi = c5 ? unknown_left : unknown_right;

  shared::copy_nonoverlapping(min, dst, 1);
  shared::copy_nonoverlapping(lo, dst + 1, 1);
  shared::copy_nonoverlapping(hi, dst + 2, 1);
  shared::copy_nonoverlapping(max, dst + 3, 1);
}

// Merges the two sorted halves of `src[..len]` (the left one `len / 2`
// long) into `dst` from both ends at once: the front takes the lesser head
// (the left one on ties), the back the greater tail (the right one on ties).
// Panics when the cursors do not meet, which only an inconsistent comparison
// causes; `dst` may then hold duplicates, and the caller restores it.
template <class T, class F>
inline void bidirectional_merge(const T* src, usize len, T* dst, F& is_less) {
  const usize len_div_2 = len / 2;
  // The cursors are kept as indices: with inconsistent answers the reverse
  // left cursor may step to one before the start.
  usize left = 0;
  usize right = len_div_2;
  isize left_rev = static_cast<isize>(len_div_2) - 1;
  isize right_rev = static_cast<isize>(len) - 1;
  T* out = dst;
  T* out_rev = dst + len - 1;

  for (usize i = 0; i < len_div_2; ++i) {
    // Front: take the left head unless the right head is less.
    const bool take_left = !is_less(src[right], src[left]);
    shared::copy_nonoverlapping(src + (take_left ? left : right), out, 1);
    left += take_left;
    right += !take_left;
    ++out;

    // Back: take the right tail unless it is less than the left tail.
    const bool take_left_rev = is_less(src[right_rev], src[left_rev]);
    shared::copy_nonoverlapping(src + (take_left_rev ? left_rev : right_rev), out_rev, 1);
    left_rev -= take_left_rev;
    right_rev -= !take_left_rev;
    --out_rev;
  }

  const usize left_end = static_cast<usize>(left_rev + 1);
  const usize right_end = static_cast<usize>(right_rev + 1);
  if (len % 2 != 0) {
    const bool left_nonempty = left < left_end;
    shared::copy_nonoverlapping(src + (left_nonempty ? left : right), out, 1);
    left += left_nonempty;
    right += !left_nonempty;
  }
  if (NOLM_UNLIKELY(left != left_end || right != right_end)) panic_on_ord_violation();
}

// Stably sorts the 8 elements at `src` into `dst`, using `tmp[..8]` for the
// two sorted quarters. `src` is only read.
template <class T, class F>
inline void sort8_stable(const T* src, T* dst, T* tmp, F& is_less) {
  smallsort::sort4_stable(src, tmp, is_less);
  smallsort::sort4_stable(src + 4, tmp + 4, is_less);
  smallsort::bidirectional_merge(tmp, 8, dst, is_less);
}

// Sorts `v[..len]`, len <= 32, with `scratch` of at least len + 16 elements.
// The halves [0, len/2) and [len/2, len) are presorted into the scratch (8
// elements each with `sort8_stable` when `ALLOW_SORT8`, the element is at
// most 16 bytes and len >= 16; else 4 each with `sort4_stable` when len >= 8;
// else 1), completed by insertion and merged back into `v`. Stable.
template <bool ALLOW_SORT8, class T, class F>
inline void small_sort_general_with_scratch(T* v, usize len, T* scratch, usize scratch_len,
                                            F& is_less) {
  if (len < 2) return;
  if (NOLM_UNLIKELY(scratch_len < len + 16)) __builtin_trap();

  const usize len_div_2 = len / 2;
  usize presorted_len;
  if (ALLOW_SORT8 && sizeof(T) <= 16 && len >= 16) {
    smallsort::sort8_stable(v, scratch, scratch + len, is_less);
    smallsort::sort8_stable(v + len_div_2, scratch + len_div_2, scratch + len + 8, is_less);
    presorted_len = 8;
  } else if (len >= 8) {
    smallsort::sort4_stable(v, scratch, is_less);
    smallsort::sort4_stable(v + len_div_2, scratch + len_div_2, is_less);
    presorted_len = 4;
  } else {
    shared::copy_nonoverlapping(v, scratch, 1);
    shared::copy_nonoverlapping(v + len_div_2, scratch + len_div_2, 1);
    presorted_len = 1;
  }

  for (usize offset : {usize{0}, len_div_2}) {
    const T* src = v + offset;
    T* dst = scratch + offset;
    const usize desired_len = offset == 0 ? len_div_2 : len - len_div_2;
    for (usize i = presorted_len; i < desired_len; ++i) {
      shared::copy_nonoverlapping(src + i, dst + i, 1);
      smallsort::insert_tail(dst, dst + i, is_less);
    }
  }

  // The scratch now holds a permutation of `v`; if the merge unwinds (a
  // panicking comparison or an order violation), it is copied back whole.
  CopyOnDrop<T> restore{scratch, v, len};
  smallsort::bidirectional_merge(scratch, len, v, is_less);
  restore.len = 0;
}

}  // namespace nolm::core::slice::sort::shared::smallsort
