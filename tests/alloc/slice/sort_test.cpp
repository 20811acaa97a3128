// The slice sorts against the C++ standard library's: every short sequence
// over small value sets, every length up to 64 on random data, the usual
// input patterns up to 10^6 elements, several element types (including
// ones that are not trivially copyable), and stability checked on records
// whose keys repeat.
#include "alloc/src/slice/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "alloc/src/vec/vec.h"

namespace {

namespace sort = nolm::alloc::slice;
using nolm::Slice;
using nolm::u32;
using nolm::u64;
using nolm::u8;
using nolm::usize;

// A record sorted by `key` alone; `index` tells equal keys apart.
struct Rec {
  u32 key;
  u32 index;
  friend bool operator==(const Rec&, const Rec&) = default;
};
bool key_less(const Rec& a, const Rec& b) {
  return a.key < b.key;
}

std::vector<Rec> records(const std::vector<u32>& keys) {
  std::vector<Rec> out;
  for (usize i = 0; i < keys.size(); ++i) out.push_back({keys[i], static_cast<u32>(i)});
  return out;
}

// Sorts `keys` as records with both sorts and checks the stable result
// against std::stable_sort record for record (which checks stability), and
// the unstable one against std::sort on the keys and as a permutation.
::testing::AssertionResult sorts_like_std(const std::vector<u32>& keys) {
  const std::vector<Rec> input = records(keys);

  std::vector<Rec> expected = input;
  std::stable_sort(expected.begin(), expected.end(), key_less);
  std::vector<Rec> stable = input;
  sort::sort_by(Slice<Rec>(stable.data(), stable.size()), key_less);
  if (stable != expected) return ::testing::AssertionFailure() << "stable sort differs";

  std::vector<Rec> unstable = input;
  sort::sort_unstable_by(Slice<Rec>(unstable.data(), unstable.size()), key_less);
  for (usize i = 0; i < unstable.size(); ++i) {
    if (unstable[i].key != expected[i].key) {
      return ::testing::AssertionFailure() << "unstable sort differs at " << i;
    }
  }
  // Same keys in order and every index once: a permutation of the input.
  std::vector<bool> seen(unstable.size());
  for (const Rec& r : unstable) {
    if (r.index >= seen.size() || seen[r.index] || input[r.index].key != r.key) {
      return ::testing::AssertionFailure() << "unstable sort lost or duplicated an element";
    }
    seen[r.index] = true;
  }
  return ::testing::AssertionSuccess();
}

std::string show(const std::vector<u32>& v) {
  std::string s;
  for (u32 x : v) s += std::to_string(x) + " ";
  return s;
}

TEST(Sort, SortsEverySequenceOverThreeValuesUpToLength11) {
  std::vector<u32> keys;
  for (usize len = 0; len <= 11; ++len) {
    keys.assign(len, 0);
    for (;;) {
      ASSERT_TRUE(sorts_like_std(keys)) << show(keys);
      usize i = 0;
      while (i < len && keys[i] == 2) keys[i++] = 0;
      if (i == len) break;
      ++keys[i];
    }
  }
}

TEST(Sort, SortsEveryLengthUpTo64OnRandomData) {
  // Every length through insertion sort (<= 20), the eager small-sort runs
  // (<= 64) and a little beyond, over 2, 3 and 8 values and distinct ones.
  std::mt19937_64 rng(1);
  std::vector<u32> keys;
  for (usize len = 0; len <= 80; ++len) {
    for (u32 values : {2u, 3u, 8u, 0u}) {
      for (int trial = 0; trial < 60; ++trial) {
        keys.resize(len);
        for (usize i = 0; i < len; ++i) {
          keys[i] = values == 0 ? static_cast<u32>(rng()) : static_cast<u32>(rng() % values);
        }
        ASSERT_TRUE(sorts_like_std(keys)) << show(keys);
      }
    }
  }
}

// Input patterns that exercise run detection, merging, the equal-element
// partitions and the quicksort fallbacks.
enum class Pattern {
  Random,
  Sorted,
  Reversed,
  SawUp,
  SawDown,
  FewDistinct,
  AllEqual,
  OrganPipe,
  SortedTail,
  Random2
};

std::vector<u32> make(Pattern p, usize n, std::mt19937_64& rng) {
  std::vector<u32> v(n);
  const usize saw = n / 10 + 1;
  for (usize i = 0; i < n; ++i) {
    switch (p) {
      case Pattern::Random:
        v[i] = static_cast<u32>(rng());
        break;
      case Pattern::Sorted:
        v[i] = static_cast<u32>(i);
        break;
      case Pattern::Reversed:
        v[i] = static_cast<u32>(n - i);
        break;
      case Pattern::SawUp:
        v[i] = static_cast<u32>(i % saw);
        break;
      case Pattern::SawDown:
        v[i] = static_cast<u32>(saw - i % saw);
        break;
      case Pattern::FewDistinct:
        v[i] = static_cast<u32>(rng() % 16);
        break;
      case Pattern::AllEqual:
        v[i] = 7;
        break;
      case Pattern::OrganPipe:
        v[i] = static_cast<u32>(i < n / 2 ? i : n - i);
        break;
      case Pattern::SortedTail:
        v[i] = i < n - n / 16 ? static_cast<u32>(i) : static_cast<u32>(rng());
        break;
      case Pattern::Random2:
        v[i] = static_cast<u32>(rng() % 2);
        break;
    }
  }
  return v;
}

TEST(Sort, SortsPatternedInputsOfManySizes) {
  std::mt19937_64 rng(2);
  const Pattern all[] = {Pattern::Random,   Pattern::Sorted,    Pattern::Reversed,
                         Pattern::SawUp,    Pattern::SawDown,   Pattern::FewDistinct,
                         Pattern::AllEqual, Pattern::OrganPipe, Pattern::SortedTail,
                         Pattern::Random2};
  for (usize n : {100u, 1000u, 4097u, 50'000u}) {
    for (Pattern p : all) {
      ASSERT_TRUE(sorts_like_std(make(p, n, rng)))
          << "pattern " << static_cast<int>(p) << " n " << n;
    }
  }
  // 10^6 records (the whole slice still fits the 8 MB scratch), on the
  // patterns that stress the merge tree and the partitions most.
  for (Pattern p : {Pattern::Random, Pattern::SawDown, Pattern::FewDistinct}) {
    ASSERT_TRUE(sorts_like_std(make(p, 1'000'000, rng))) << "pattern " << static_cast<int>(p);
  }
}

TEST(Sort, SortsU64AndSmallerIntegersByNaturalOrder) {
  std::mt19937_64 rng(3);
  for (usize n : {0u, 1u, 20u, 21u, 33u, 64u, 65u, 1000u, 200'000u}) {
    std::vector<u64> a(n);
    for (u64& x : a) x = rng();
    std::vector<u64> expected = a;
    std::sort(expected.begin(), expected.end());
    std::vector<u64> b = a;
    sort::sort(Slice<u64>(a.data(), a.size()));
    sort::sort_unstable(Slice<u64>(b.data(), b.size()));
    EXPECT_EQ(a, expected) << n;
    EXPECT_EQ(b, expected) << n;

    std::vector<u8> c(n), d;
    for (u8& x : c) x = static_cast<u8>(rng());
    d = c;
    std::vector<u8> expected8 = c;
    std::sort(expected8.begin(), expected8.end());
    sort::sort(Slice<u8>(c.data(), c.size()));
    sort::sort_unstable(Slice<u8>(d.data(), d.size()));
    EXPECT_EQ(c, expected8) << n;
    EXPECT_EQ(d, expected8) << n;
  }
}

// 24-, 48- and 200-byte records: no 8-element network (> 16 bytes), and
// for the largest a stack buffer too small for the small sort (heap scratch
// even for short slices) and the unstable sort's insertion fallback.
template <usize N>
struct Wide {
  u32 key;
  u32 index;
  u8 pad[N - 8];
};

template <usize N>
void check_wide() {
  std::mt19937_64 rng(N);
  for (usize n : {21u, 40u, 64u, 100u, 3000u}) {
    std::vector<Wide<N>> v(n);
    for (usize i = 0; i < n; ++i) {
      v[i].key = static_cast<u32>(rng() % 10);
      v[i].index = static_cast<u32>(i);
      for (u8& b : v[i].pad) b = static_cast<u8>(i);
    }
    auto less = [](const Wide<N>& a, const Wide<N>& b) { return a.key < b.key; };
    std::vector<Wide<N>> expected = v;
    std::stable_sort(expected.begin(), expected.end(), less);
    std::vector<Wide<N>> s = v, u = v;
    sort::sort_by(Slice<Wide<N>>(s.data(), n), less);
    sort::sort_unstable_by(Slice<Wide<N>>(u.data(), n), less);
    for (usize i = 0; i < n; ++i) {
      ASSERT_EQ(s[i].key, expected[i].key) << N << " " << n;
      ASSERT_EQ(s[i].index, expected[i].index) << N << " " << n;
      ASSERT_EQ(u[i].key, expected[i].key) << N << " " << n;
      // Each record arrives whole.
      ASSERT_EQ(s[i].pad[N - 9], static_cast<u8>(s[i].index));
      ASSERT_EQ(u[i].pad[N - 9], static_cast<u8>(u[i].index));
    }
  }
}

TEST(Sort, SortsWideRecordsStably) {
  check_wide<24>();
  check_wide<48>();
  check_wide<200>();
}

TEST(Sort, SortsStablyWithScratchOfHalfTheSlice) {
  // 600 000 records of 32 bytes: 8 MB hold 250 000 of them, so the scratch
  // is half the slice and unsorted runs can no longer all be combined.
  using W = Wide<32>;
  std::mt19937_64 rng(7);
  const usize n = 600'000;
  std::vector<W> v(n);
  for (usize i = 0; i < n; ++i) {
    // Random stretches between sorted ones.
    v[i].key = (i / 100'000) % 2 == 0 ? static_cast<u32>(rng() % 1000) : static_cast<u32>(i / 200);
    v[i].index = static_cast<u32>(i);
  }
  auto less = [](const W& a, const W& b) { return a.key < b.key; };
  std::vector<W> expected = v;
  std::stable_sort(expected.begin(), expected.end(), less);
  sort::sort_by(Slice<W>(v.data(), n), less);
  for (usize i = 0; i < n; ++i) {
    ASSERT_EQ(v[i].key, expected[i].key) << i;
    ASSERT_EQ(v[i].index, expected[i].index) << i;
  }
}

// A type that is not trivially copyable: it counts live objects and marks
// moved-from ones, so a lost, duplicated or bitwise-moved element shows.
struct Tracked {
  static inline int live = 0;
  int key = 0;
  int index = 0;
  Tracked* self = this;  // Valid only if the object was constructed, not copied bitwise.

  Tracked(int k, int i) : key(k), index(i) { ++live; }
  Tracked(Tracked&& o) noexcept : key(o.key), index(o.index) {
    ++live;
    o.key = -1;
  }
  Tracked& operator=(Tracked&& o) noexcept {
    key = o.key;
    index = o.index;
    o.key = -1;
    return *this;
  }
  ~Tracked() { --live; }
  bool intact() const { return self == this; }
  friend bool operator<(const Tracked& a, const Tracked& b) { return a.key < b.key; }
};

TEST(Sort, SortsTypesThatAreNotTriviallyCopyableByMoving) {
  static_assert(!nolm::core::slice::sort::moves_bitwise<Tracked>);
  std::mt19937_64 rng(4);
  for (usize n : {2u, 19u, 21u, 64u, 511u, 513u, 5000u}) {
    for (bool stable : {true, false}) {
      std::vector<Tracked> v;
      v.reserve(n);
      for (usize i = 0; i < n; ++i)
        v.emplace_back(static_cast<int>(rng() % 7), static_cast<int>(i));
      const int live_before = Tracked::live;
      if (stable) {
        sort::sort(Slice<Tracked>(v.data(), n));
      } else {
        sort::sort_unstable(Slice<Tracked>(v.data(), n));
      }
      EXPECT_EQ(Tracked::live, live_before);
      std::vector<bool> seen(n);
      for (usize i = 0; i < n; ++i) {
        ASSERT_TRUE(v[i].intact());
        ASSERT_GE(v[i].key, 0) << "a moved-from element was left in the slice";
        ASSERT_FALSE(seen[v[i].index]);
        seen[v[i].index] = true;
        if (i > 0) {
          ASSERT_LE(v[i - 1].key, v[i].key);
          if (stable && v[i - 1].key == v[i].key) {
            ASSERT_LT(v[i - 1].index, v[i].index);
          }
        }
      }
    }
  }
}

TEST(Sort, SortsStrings) {
  std::vector<std::string> words = {"pear",      "fig",   "apple", "kiwi",   "banana", "fig",
                                    "date",      "lemon", "lime",  "plum",   "apple",  "cherry",
                                    "grape",     "melon", "peach", "quince", "sloe",   "yuzu",
                                    "nectarine", "olive", "mango", "guava"};
  std::vector<std::string> expected = words;
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> a = words, b = words;
  sort::sort(Slice<std::string>(a.data(), a.size()));
  sort::sort_unstable(Slice<std::string>(b.data(), b.size()));
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, expected);

  // By key: the length, stably, so words of one length keep their order.
  std::vector<std::string> by_len = words;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& x, const std::string& y) { return x.size() < y.size(); });
  expected = words;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& x, const std::string& y) { return x.size() < y.size(); });
  sort::sort_by_key(Slice<std::string>(by_len.data(), by_len.size()),
                    [](const std::string& s) { return s.size(); });
  EXPECT_EQ(by_len, expected);
}

TEST(Sort, FrontEndsTakeVecsArraysAndKeys) {
  nolm::alloc::vec::Vec<int> v;
  for (int x : {5, -3, 9, 0, 2, 2, -8, 7, 1, 4, 6, 3, 8, -1, 11, 10, 12, -5, 13, 15, 14, 20, -2})
    v.push(x);
  sort::sort(v);
  for (usize i = 1; i < v.len(); ++i) EXPECT_LE(v[i - 1], v[i]);

  sort::sort_unstable_by(v, [](int a, int b) { return a > b; });
  for (usize i = 1; i < v.len(); ++i) EXPECT_GE(v[i - 1], v[i]);

  sort::sort_unstable_by_key(v, [](int a) { return a < 0 ? -a : a; });
  for (usize i = 1; i < v.len(); ++i) EXPECT_LE(std::abs(v[i - 1]), std::abs(v[i]));

  int arr[] = {3, 1, 2};
  sort::sort_unstable(arr);
  EXPECT_EQ(arr[0], 1);
  EXPECT_EQ(arr[1], 2);
  EXPECT_EQ(arr[2], 3);

  // Stable by key over an array of records.
  Rec recs[] = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}};
  sort::sort_by_key(recs, [](const Rec& r) { return r.key; });
  const Rec expected[] = {{0, 4}, {1, 1}, {1, 3}, {2, 0}, {2, 2}};
  for (usize i = 0; i < 5; ++i) EXPECT_EQ(recs[i], expected[i]);
}

// Counts the comparisons a sort makes.
struct Counting {
  usize* count;
  bool operator()(u32 a, u32 b) const {
    ++*count;
    return a < b;
  }
};

TEST(Sort, SortedAndStrictlyDescendingInputCostOnePass) {
  for (usize n : {2u, 20u, 21u, 1000u, 100'000u}) {
    std::vector<u32> asc(n), desc(n);
    for (usize i = 0; i < n; ++i) {
      asc[i] = static_cast<u32>(i);
      desc[i] = static_cast<u32>(n - i);
    }
    for (bool stable : {true, false}) {
      for (std::vector<u32>* v : {&asc, &desc}) {
        std::vector<u32> w = *v;
        usize count = 0;
        if (stable) {
          sort::sort_by(Slice<u32>(w.data(), n), Counting{&count});
        } else {
          sort::sort_unstable_by(Slice<u32>(w.data(), n), Counting{&count});
        }
        EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
        if (v == &asc || n > 20) {
          // Insertion sort also needs n - 1 on sorted input, but not on a
          // descending one.
          EXPECT_EQ(count, n - 1) << n << (stable ? " stable" : " unstable");
        }
      }
    }
  }
}

TEST(Sort, DescendingInputWithEqualNeighboursStaysStable) {
  // 500, 500, 499, 499, ...: not strictly descending, so never reversed as
  // one run, which would swap the equal pairs.
  std::vector<u32> keys;
  for (u32 k = 500; k > 0; --k) {
    keys.push_back(k);
    keys.push_back(k);
  }
  EXPECT_TRUE(sorts_like_std(keys));
  // 600, 599, 599, 598, 598, ...: the run starts strictly descending and
  // must end at the first equal pair.
  keys.assign({600});
  for (u32 k = 599; k > 0; --k) {
    keys.push_back(k);
    keys.push_back(k);
  }
  EXPECT_TRUE(sorts_like_std(keys));
  // A strictly descending run followed by equal elements.
  std::vector<u32> mixed;
  for (u32 k = 1000; k > 0; --k) mixed.push_back(k);
  for (int i = 0; i < 100; ++i) mixed.push_back(500);
  EXPECT_TRUE(sorts_like_std(mixed));
}

TEST(Sort, KeepsEqualKeysInOrderAcrossPartitionsAndMerges) {
  // Random keys from a small set over long stretches, interleaved with
  // sorted stretches: runs, logical merges, equal partitions and physical
  // merges all meet equal keys.
  std::mt19937_64 rng(5);
  std::vector<u32> keys;
  for (int block = 0; block < 40; ++block) {
    const usize len = 50 + rng() % 3000;
    const bool sorted_block = rng() % 2 == 0;
    for (usize i = 0; i < len; ++i) {
      keys.push_back(sorted_block ? static_cast<u32>(i * 5 / len) : static_cast<u32>(rng() % 5));
    }
  }
  EXPECT_TRUE(sorts_like_std(keys));
}

TEST(Sort, HandlesFloatsWithTheirNaturalOrder) {
  std::mt19937_64 rng(6);
  std::vector<double> v(3000);
  for (double& x : v) x = std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
  std::vector<double> expected = v;
  std::sort(expected.begin(), expected.end());
  std::vector<double> a = v, b = v;
  sort::sort(Slice<double>(a.data(), a.size()));
  sort::sort_unstable(Slice<double>(b.data(), b.size()));
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, expected);
}

}  // namespace
