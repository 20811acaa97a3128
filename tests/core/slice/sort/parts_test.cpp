// The building blocks of the sorts on their own: the small sort and its
// networks exhaustively, the merge, both quicksorts when their limit runs
// out (merging and heapsort), the pivot choice and the scratch sizing.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "core/src/slice/sort/shared/pivot.h"
#include "core/src/slice/sort/shared/smallsort.h"
#include "core/src/slice/sort/stable/drift.h"
#include "core/src/slice/sort/stable/merge.h"
#include "core/src/slice/sort/stable/quicksort.h"
#include "core/src/slice/sort/stable/stable.h"
#include "core/src/slice/sort/unstable/heapsort.h"
#include "core/src/slice/sort/unstable/quicksort.h"

namespace {

namespace sort = nolm::core::slice::sort;
namespace smallsort = nolm::core::slice::sort::shared::smallsort;
using nolm::u32;
using nolm::u64;
using nolm::usize;

// Sorted by `key`; `index` records the input position.
struct Rec {
  u32 key;
  u32 index;
  friend bool operator==(const Rec&, const Rec&) = default;
};
auto key_less = [](const Rec& a, const Rec& b) { return a.key < b.key; };

std::vector<Rec> records(const std::vector<u32>& keys) {
  std::vector<Rec> out;
  for (usize i = 0; i < keys.size(); ++i) out.push_back({keys[i], static_cast<u32>(i)});
  return out;
}

std::vector<Rec> stable_sorted(std::vector<Rec> v) {
  std::stable_sort(v.begin(), v.end(), key_less);
  return v;
}

// Steps `keys` to the next sequence over {0, .., base - 1}; false after the last.
bool next_sequence(std::vector<u32>& keys, u32 base) {
  for (u32& k : keys) {
    if (++k < base) return true;
    k = 0;
  }
  return false;
}

TEST(SortParts, Sort4AndSort8AreStableOnEveryInputOverThreeKeys) {
  auto less = key_less;
  for (usize n : {4u, 8u}) {
    std::vector<u32> keys(n, 0);
    do {
      const std::vector<Rec> in = records(keys);
      std::vector<Rec> out(n), tmp(8);
      if (n == 4) {
        smallsort::sort4_stable(in.data(), out.data(), less);
      } else {
        smallsort::sort8_stable(in.data(), out.data(), tmp.data(), less);
      }
      ASSERT_EQ(out, stable_sorted(in));
    } while (next_sequence(keys, 3));
  }
}

template <bool ALLOW_SORT8>
void check_small_sort_exhaustively() {
  auto less = key_less;
  std::vector<Rec> scratch(48);
  // Every sequence over {0, 1} up to 16 elements (the 8-element networks
  // start at 16) ...
  for (usize n = 0; n <= 16; ++n) {
    std::vector<u32> keys(n, 0);
    do {
      std::vector<Rec> v = records(keys);
      smallsort::small_sort_general_with_scratch<ALLOW_SORT8>(v.data(), n, scratch.data(),
                                                              scratch.size(), less);
      ASSERT_EQ(v, stable_sorted(records(keys)));
    } while (next_sequence(keys, 2));
  }
  // ... every permutation of 7 and of 8 distinct keys (odd lengths take
  // the middle element separately) ...
  for (usize n : {7u, 8u}) {
    std::vector<u32> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    do {
      std::vector<Rec> v = records(perm);
      smallsort::small_sort_general_with_scratch<ALLOW_SORT8>(v.data(), n, scratch.data(),
                                                              scratch.size(), less);
      ASSERT_EQ(v, stable_sorted(records(perm)));
    } while (std::next_permutation(perm.begin(), perm.end()));
  }
  // ... and random sequences at every length up to 32.
  std::mt19937 rng(11);
  for (usize n = 17; n <= 32; ++n) {
    for (int trial = 0; trial < 2000; ++trial) {
      std::vector<u32> keys(n);
      for (u32& k : keys) k = rng() % (trial % 2 == 0 ? 3 : 40);
      std::vector<Rec> v = records(keys);
      smallsort::small_sort_general_with_scratch<ALLOW_SORT8>(v.data(), n, scratch.data(),
                                                              scratch.size(), less);
      ASSERT_EQ(v, stable_sorted(records(keys)));
    }
  }
}

TEST(SortParts, SmallSortIsStableWithEitherPresort) {
  check_small_sort_exhaustively<true>();
  check_small_sort_exhaustively<false>();
}

TEST(SortParts, InsertionSortExtendsASortedPrefix) {
  std::vector<Rec> v = records({1, 3, 5, 7, 4, 0, 7, 1});
  auto less = key_less;
  smallsort::insertion_sort_shift_left(v.data(), v.size(), 4, less);
  EXPECT_EQ(v, stable_sorted(records({1, 3, 5, 7, 4, 0, 7, 1})));
}

TEST(SortParts, MergeKeepsTheLeftRunFirstOnTies) {
  auto less = key_less;
  std::vector<Rec> scratch(100);
  // Both directions: the shorter run on the left (merged from the front)
  // and on the right (merged from the back), including one-element runs.
  for (auto [left_len, right_len] :
       {std::pair<usize, usize>{1, 9}, {9, 1}, {3, 7}, {7, 3}, {5, 5}}) {
    std::vector<u32> keys;
    for (usize i = 0; i < left_len; ++i) keys.push_back(static_cast<u32>(i * 3 / left_len));
    for (usize i = 0; i < right_len; ++i) keys.push_back(static_cast<u32>(i * 3 / right_len));
    std::vector<Rec> v = records(keys);
    sort::stable::merge::merge(v.data(), v.size(), scratch.data(), scratch.size(), left_len, less);
    EXPECT_EQ(v, stable_sorted(records(keys))) << left_len << "+" << right_len;
  }
}

TEST(SortParts, StableQuicksortFallsBackToMergingAndStaysStable) {
  std::mt19937 rng(12);
  auto less = key_less;
  for (nolm::u32 limit : {0u, 1u, 3u}) {
    for (usize n : {33u, 100u, 5000u}) {
      std::vector<u32> keys(n);
      for (u32& k : keys) k = rng() % 20;
      std::vector<Rec> v = records(keys);
      std::vector<Rec> scratch(std::max<usize>(n, 48));
      sort::stable::quicksort::quicksort(v.data(), n, scratch.data(), scratch.size(), limit,
                                         static_cast<const Rec*>(nullptr), less);
      EXPECT_EQ(v, stable_sorted(records(keys))) << limit << " " << n;
    }
  }
}

TEST(SortParts, DriftSortInEagerAndLazyModeWithMinimalScratch) {
  // The smallest scratch the sort is given: half the slice (or 48).
  std::mt19937 rng(13);
  auto less = key_less;
  for (bool eager : {true, false}) {
    for (usize n : {2u, 33u, 64u, 65u, 1000u, 10'000u}) {
      std::vector<u32> keys(n);
      for (usize i = 0; i < n; ++i) keys[i] = i % 300 < 150 ? rng() % 50 : static_cast<u32>(i / 7);
      std::vector<Rec> v = records(keys);
      std::vector<Rec> scratch(std::max<usize>(n - n / 2, 48));
      sort::stable::drift::sort(v.data(), n, scratch.data(), scratch.size(), eager, less);
      EXPECT_EQ(v, stable_sorted(records(keys))) << eager << " " << n;
    }
  }
}

TEST(SortParts, UnstableQuicksortFallsBackToHeapsort) {
  std::mt19937 rng(14);
  for (nolm::u32 limit : {0u, 1u, 2u}) {
    for (usize n : {33u, 1000u, 20'000u}) {
      std::vector<u32> v(n);
      for (u32& x : v) x = rng() % 100;
      std::vector<u32> expected = v;
      std::sort(expected.begin(), expected.end());
      auto less = [](u32 a, u32 b) { return a < b; };
      sort::unstable::quicksort::quicksort(v.data(), n, static_cast<const u32*>(nullptr), limit,
                                           less);
      EXPECT_EQ(v, expected) << limit << " " << n;
    }
  }
}

TEST(SortParts, HeapsortSortsEveryShortSequenceAndLongOnes) {
  auto less = [](u32 a, u32 b) { return a < b; };
  for (usize n = 0; n <= 9; ++n) {
    std::vector<u32> keys(n, 0);
    do {
      std::vector<u32> v = keys, expected = keys;
      std::sort(expected.begin(), expected.end());
      sort::unstable::heapsort::heapsort(v.data(), n, less);
      ASSERT_EQ(v, expected);
    } while (next_sequence(keys, 3));
  }
  std::mt19937 rng(15);
  std::vector<u32> v(100'001);
  for (u32& x : v) x = rng();
  std::vector<u32> expected = v;
  std::sort(expected.begin(), expected.end());
  sort::unstable::heapsort::heapsort(v.data(), v.size(), less);
  EXPECT_EQ(v, expected);
}

TEST(SortParts, PartitionPutsThePivotBetweenTheSides) {
  std::mt19937 rng(16);
  auto less = [](u32 a, u32 b) { return a < b; };
  for (usize n : {1u, 2u, 3u, 10u, 101u}) {
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<u32> v(n);
      for (u32& x : v) x = rng() % 10;
      const usize pivot_pos = rng() % n;
      const u32 pivot = v[pivot_pos];
      std::vector<u32> before = v;
      const usize mid = sort::unstable::quicksort::partition(v.data(), n, pivot_pos, less);
      ASSERT_EQ(v[mid], pivot);
      for (usize i = 0; i < mid; ++i) ASSERT_LT(v[i], pivot);
      for (usize i = mid; i < n; ++i) ASSERT_GE(v[i], pivot);
      std::sort(before.begin(), before.end());
      std::sort(v.begin(), v.end());
      ASSERT_EQ(v, before);
    }
  }
}

TEST(SortParts, PivotIsAMedianOfThreeOrItsRecursiveForm) {
  auto less = [](u32 a, u32 b) { return a < b; };
  // Below 64 elements: the median of elements 0, 4n/8 and 7n/8.
  std::vector<u32> v(40, 0);
  v[0] = 9;
  v[20] = 1;
  v[35] = 5;
  EXPECT_EQ(sort::shared::pivot::choose_pivot(v.data(), v.size(), less), 35u);
  // The median of three for all orders of three distinct values.
  u32 abc[3] = {0, 1, 2};
  do {
    const u32* m = sort::shared::pivot::median3(&abc[0], &abc[1], &abc[2], less);
    EXPECT_EQ(*m, 1u);
  } while (std::next_permutation(abc, abc + 3));
  // From 64 up, on a sorted slice the pseudo-median lands in the middle half.
  std::vector<u32> sorted(10'000);
  std::iota(sorted.begin(), sorted.end(), 0);
  const usize p = sort::shared::pivot::choose_pivot(sorted.data(), sorted.size(), less);
  EXPECT_GT(p, 2'500u);
  EXPECT_LT(p, 7'500u);
}

TEST(SortParts, ScratchLengthFollowsTheEightMegabyteRule) {
  using sort::stable::driftsort_scratch_len;
  struct Row {
    usize len, elem_size, expected;
  };
  const Row rows[] = {
      {21, 8, 48},                // the small sort's minimum
      {100, 8, 100},              // whole slice
      {1'000'000, 8, 1'000'000},  // whole slice, 8 MB
      {3'000'000, 8, 1'500'000},  // half: more than 8 MB
      {1'000'000, 32, 500'000},   // 250 000 elements of 32 bytes < half
      {400'000, 32, 250'000},     // 8 MB worth
      {400'000, 24, 333'333},     // 8 MB worth of 24-byte elements
      {1'000'000, 16, 500'000},   // 500 000 elements of 16 bytes
      {2'000'001, 4, 2'000'000},  // 8 MB of 4-byte elements
  };
  for (const Row& r : rows) {
    EXPECT_EQ(driftsort_scratch_len(r.len, r.elem_size), r.expected) << r.len << " " << r.elem_size;
  }
}

TEST(SortParts, MergeTreeDepthAndRunThresholds) {
  namespace drift = sort::stable::drift;
  using drift::merge_tree_depth;
  using drift::merge_tree_scale_factor;
  using drift::sqrt_approx;
  EXPECT_EQ(merge_tree_scale_factor(1), u64{1} << 62);
  EXPECT_EQ(merge_tree_scale_factor(3), ((u64{1} << 62) + 2) / 3);
  // Two halves of a power-of-two slice meet at the root (depth 1 after the
  // doubling of midpoints), quarters one level deeper.
  const u64 f = merge_tree_scale_factor(1024);
  EXPECT_EQ(merge_tree_depth(0, 512, 1024, f), 1);
  EXPECT_EQ(merge_tree_depth(0, 256, 512, f), 2);
  EXPECT_EQ(merge_tree_depth(512, 768, 1024, f), 2);
  // sqrt_approx: 2^ceil(floor(log2 n) / 2), one Newton step.
  EXPECT_EQ(sqrt_approx(4097), ((usize{1} << 6) + (4097 >> 6)) / 2);
  EXPECT_EQ(sqrt_approx(1'000'000), ((usize{1} << 10) + (1'000'000 >> 10)) / 2);
}

}  // namespace
