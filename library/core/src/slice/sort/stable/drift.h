// The run-merging core of the stable sort.
//
// The slice is cut, left to right, into runs: an existing sorted stretch of
// at least `min_good_run_len` elements (a strictly descending one is
// reversed), or else an unsorted stretch that is left alone for now (or,
// when `eager_sort`, 32 elements sorted at once by the small sort).
//
// Runs wait on a stack together with the depth that the merge between a run
// and its right neighbour wishes to have in the merge tree: the position of
// the highest bit in which the scaled midpoints of the two runs differ. A
// new run first merges away every waiting boundary at least as deep as its
// own, which keeps the stack depths strictly increasing (so at most 64 runs
// plus the initial empty one ever wait) and the merge tree nearly optimal
// for the runs found.
//
// Merges are logical: two unsorted runs that together still fit the scratch
// just become one longer unsorted run; otherwise unsorted sides are sorted
// with the stable quicksort and the two runs merged physically. If the whole
// slice ends as one unsorted run, it is quicksorted once.
#pragma once

#include "core/src/primitive.h"
#include "core/src/slice/sort/shared/shared.h"
#include "core/src/slice/sort/shared/smallsort.h"
#include "core/src/slice/sort/stable/merge.h"
#include "core/src/slice/sort/stable/quicksort.h"

namespace nolm::core::slice::sort::stable::drift {

// A run's length and whether it is sorted, in one word: length << 1 | sorted.
class DriftsortRun {
 public:
  static DriftsortRun new_sorted(usize len) { return DriftsortRun((len << 1) | 1); }
  static DriftsortRun new_unsorted(usize len) { return DriftsortRun(len << 1); }
  DriftsortRun() = default;

  bool sorted() const { return (bits_ & 1) != 0; }
  usize len() const { return bits_ >> 1; }

 private:
  explicit DriftsortRun(usize bits) : bits_(bits) {}
  usize bits_ = 0;
};

// ceil(2^62 / n): maps positions in [0, n) onto [0, 2^62) by one multiply.
inline u64 merge_tree_scale_factor(usize n) {
  return ((u64{1} << 62) + n - 1) / n;
}

// The desired depth of the merge node between runs [left, mid) and
// [mid, right): the leading zeros of the XOR of the two scaled (doubled)
// midpoints. At most 64, and below 64 when left < right.
inline u8 merge_tree_depth(usize left, usize mid, usize right, u64 scale_factor) {
  const u64 x = static_cast<u64>(left) + mid;
  const u64 y = static_cast<u64>(mid) + right;
  const u64 diff = (scale_factor * x) ^ (scale_factor * y);
  return static_cast<u8>(diff == 0 ? 64 : __builtin_clzll(diff));
}

// An approximation of sqrt(n): 2^k with k = ceil(floor(log2 n) / 2), then
// one Newton step.
inline usize sqrt_approx(usize n) {
  const u32 ilog = shared::ilog2(n | 1);
  const u32 shift = (1 + ilog) / 2;
  return ((usize{1} << shift) + (n >> shift)) / 2;
}

// Sorts v[..len] with the stable quicksort, limit 2 * floor(log2(len)).
template <class T, class F>
inline void stable_quicksort(T* v, usize len, T* scratch, usize scratch_len, F& is_less) {
  const u32 limit = 2 * shared::ilog2(len | 1);
  quicksort::quicksort(v, len, scratch, scratch_len, limit, static_cast<const T*>(nullptr),
                       is_less);
}

// Combines the adjacent runs `left` and `right` that make up v[..len].
template <class T, class F>
DriftsortRun logical_merge(T* v, usize len, T* scratch, usize scratch_len, DriftsortRun left,
                           DriftsortRun right, F& is_less) {
  const bool can_fit_in_scratch = len <= scratch_len;
  if (!can_fit_in_scratch || left.sorted() || right.sorted()) {
    if (!left.sorted()) drift::stable_quicksort(v, left.len(), scratch, scratch_len, is_less);
    if (!right.sorted()) {
      drift::stable_quicksort(v + left.len(), right.len(), scratch, scratch_len, is_less);
    }
    merge::merge(v, len, scratch, scratch_len, left.len(), is_less);
    return DriftsortRun::new_sorted(len);
  }
  return DriftsortRun::new_unsorted(len);
}

// The next run at the start of v[..len] (len >= 1).
template <class T, class F>
DriftsortRun create_run(T* v, usize len, T* scratch, usize scratch_len, usize min_good_run_len,
                        bool eager_sort, F& is_less) {
  if (len >= min_good_run_len) {
    const shared::ExistingRun run = shared::find_existing_run(v, len, is_less);
    if (run.len >= min_good_run_len) {
      if (run.was_reversed) shared::reverse(v, run.len);
      return DriftsortRun::new_sorted(run.len);
    }
  }
  if (eager_sort) {
    using shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD;
    const usize eager_run_len =
        len < SMALL_SORT_GENERAL_THRESHOLD ? len : SMALL_SORT_GENERAL_THRESHOLD;
    shared::smallsort::small_sort_general_with_scratch<true>(v, eager_run_len, scratch, scratch_len,
                                                             is_less);
    return DriftsortRun::new_sorted(eager_run_len);
  }
  return DriftsortRun::new_unsorted(len < min_good_run_len ? len : min_good_run_len);
}

// Sorts v[..len] stably. `scratch` holds at least max(len - len / 2, 48)
// elements.
template <class T, class F>
void sort(T* v, usize len, T* scratch, usize scratch_len, bool eager_sort, F& is_less) {
  if (len < 2) return;
  const u64 scale_factor = merge_tree_scale_factor(len);

  // A pre-sorted run must be long enough to pay for the merges it forces
  // (and the quicksort sizes it caps): sqrt(len), but at least 64 elements
  // (half the slice when shorter) so that nearly sorted small inputs are
  // still seen as such.
  constexpr usize MIN_SQRT_RUN_LEN = 64;
  const usize min_good_run_len =
      len <= MIN_SQRT_RUN_LEN * MIN_SQRT_RUN_LEN
          ? (len - len / 2 < MIN_SQRT_RUN_LEN ? len - len / 2 : MIN_SQRT_RUN_LEN)
          : sqrt_approx(len);

  // The stack of waiting runs; desired_depths[i] belongs to the merge node
  // between runs[i] and the run after it, and increases strictly for i >= 1.
  // Depths are at most 64, so 64 entries plus the initial empty run and one
  // more suffice.
  DriftsortRun runs[66];
  u8 desired_depths[66];
  usize stack_len = 0;

  usize scan_idx = 0;
  DriftsortRun prev_run = DriftsortRun::new_sorted(0);  // An empty run to start with.
  for (;;) {
    // The next run and the depth of its boundary with `prev_run`; past the
    // end, an empty run at depth 0 collapses the whole stack.
    DriftsortRun next_run;
    u8 desired_depth;
    if (scan_idx < len) {
      next_run = drift::create_run(v + scan_idx, len - scan_idx, scratch, scratch_len,
                                   min_good_run_len, eager_sort, is_less);
      desired_depth = merge_tree_depth(scan_idx - prev_run.len(), scan_idx,
                                       scan_idx + next_run.len(), scale_factor);
    } else {
      next_run = DriftsortRun::new_sorted(0);
      desired_depth = 0;
    }

    // Merge every waiting boundary that wants to be deeper than the new one
    // into `prev_run`.
    while (stack_len > 1 && desired_depths[stack_len - 1] >= desired_depth) {
      const DriftsortRun left = runs[stack_len - 1];
      const usize merged_len = left.len() + prev_run.len();
      const usize merge_start_idx = scan_idx - merged_len;
      prev_run = drift::logical_merge(v + merge_start_idx, merged_len, scratch, scratch_len, left,
                                      prev_run, is_less);
      --stack_len;
    }
    runs[stack_len] = prev_run;
    desired_depths[stack_len] = desired_depth;
    ++stack_len;

    if (scan_idx >= len) break;
    scan_idx += next_run.len();
    prev_run = next_run;
  }

  if (!prev_run.sorted()) drift::stable_quicksort(v, len, scratch, scratch_len, is_less);
}

}  // namespace nolm::core::slice::sort::stable::drift
