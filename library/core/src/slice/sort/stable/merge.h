// The physical merge of two adjacent sorted runs through a scratch buffer.
//
// The shorter run is copied into the scratch and merged with the longer one
// in place: from the front when the left run is the shorter, from the back
// otherwise, so that equal elements keep their order (the left run wins
// ties). The hole left in the slice always has exactly the size of what is
// still in the scratch, and a guard copies that rest into the hole when the
// merge ends, also when a comparison unwinds: the slice stays a permutation.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/shared.h"

namespace nolm::core::slice::sort::stable::merge {

// The part of the shorter run still in the scratch, [start, end), and where
// it goes when the merge stops.
template <class T>
struct MergeState {
  T* start;
  T* end;
  T* dst;

  MergeState(T* start_, T* end_, T* dst_) : start(start_), end(end_), dst(dst_) {}
  MergeState(const MergeState&) = delete;
  MergeState& operator=(const MergeState&) = delete;
  ~MergeState() { shared::copy_nonoverlapping(start, dst, static_cast<usize>(end - start)); }

  // The left run is in the scratch, the right one at [right, right_end);
  // the output runs forwards from `dst`.
  template <class F>
  void merge_up(const T* right, const T* right_end, F& is_less) {
    while (start != end && right != right_end) {
      const bool consume_left = !is_less(*right, *start);
      shared::copy_nonoverlapping(consume_left ? start : right, dst, 1);
      start += consume_left;
      right += !consume_left;
      ++dst;
    }
  }

  // The right run is in the scratch; the left one ends at `dst` and starts
  // at `left_end`; the output runs backwards from `out`.
  template <class F>
  void merge_down(const T* left_end, const T* right_end, T* out, F& is_less) {
    for (;;) {
      T* left = dst - 1;
      T* right = end - 1;
      --out;
      const bool consume_left = is_less(*right, *left);
      shared::copy_nonoverlapping(consume_left ? left : right, out, 1);
      dst = left + !consume_left;
      end = right + consume_left;
      if (dst == left_end || end == right_end) break;
    }
  }
};

// Merges the sorted runs v[..mid] and v[mid..len] into one sorted run,
// using `scratch`, which must hold the shorter of the two. Nothing happens
// when either run is empty.
template <class T, class F>
void merge(T* v, usize len, T* scratch, usize scratch_len, usize mid, F& is_less) {
  if (mid == 0 || mid >= len) return;
  const usize left_len = mid;
  const usize right_len = len - mid;
  if (NOLM_UNLIKELY(scratch_len < (left_len < right_len ? left_len : right_len))) __builtin_trap();

  T* v_mid = v + mid;
  T* v_end = v + len;
  const bool left_is_shorter = left_len <= right_len;
  T* save_base = left_is_shorter ? v : v_mid;
  const usize save_len = left_is_shorter ? left_len : right_len;
  shared::copy_nonoverlapping(save_base, scratch, save_len);

  MergeState<T> state{scratch, scratch + save_len, save_base};
  if (left_is_shorter) {
    state.merge_up(v_mid, v_end, is_less);
  } else {
    state.merge_down(v, scratch, v_end, is_less);
  }
  // The state's destructor moves what is left of the shorter run into the
  // remaining hole.
}

}  // namespace nolm::core::slice::sort::stable::merge
