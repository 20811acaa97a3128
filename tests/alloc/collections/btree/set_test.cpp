// The ordered set against std::set: random insertions and removals, ranges,
// both ends, and the lazy set operations compared with the std algorithms.
#include "alloc/src/collections/btree/set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alloc/src/string.h"
#include "lang/prelude.h"
#include "support/self_checking.h"
#include "support/string_writer.h"

namespace {

using nolm::Str;
using nolm::String;
using nolm::u64;
using nolm::usize;
using nolm::alloc::collections::BTreeSet;
using nolm_test::SelfChecking;

// Copies out what a range-for over the argument yields, in visiting order, so comparing two
// results with == checks order, count and repeats as well as membership. It serves whole sets,
// reversed iterators, ranges and the lazy set operations alike.
template <class R>
std::vector<u64> collect(const R& r) {
  std::vector<u64> out;
  for (const u64& x : r) out.push_back(x);
  return out;
}

TEST(BTreeSet, RandomSequencesAndRangesMatchStdSet) {
  std::mt19937_64 rng(1);
  BTreeSet<u64> s;
  std::set<u64> ref;
  for (int step = 0; step < 20000; ++step) {
    const u64 v = rng() % 3000;
    // Two of the four cases insert and one removes, so the set settles where (1 - p) / 2 = p / 4,
    // with about two thirds of the 3000 possible values present. Hits and misses both stay common.
    switch (rng() % 4) {
      case 0:
      case 1:
        ASSERT_EQ(s.insert(v), ref.insert(v).second);
        break;
      case 2:
        ASSERT_EQ(s.remove(v), ref.erase(v) == 1);
        break;
      default:
        ASSERT_EQ(s.contains(v), ref.count(v) == 1);
    }
    ASSERT_EQ(s.len(), ref.size());
    if (step % 400 == 0) {
      // Bounds below, inside, on and above the values present.
      u64 lo = rng() % 3200, hi = rng() % 3200;
      // The std ranges below need lo <= hi: with the bounds reversed, the first iterator could lie
      // past the second. Equal bounds stay in and make the half-open range empty.
      if (lo > hi) std::swap(lo, hi);
      // lower_bound(hi) stops before hi, matching the half-open range; upper_bound(hi) in the next
      // check steps past hi when it is present.
      ASSERT_EQ(collect(s.range(lo, hi)),
                std::vector<u64>(ref.lower_bound(lo), ref.lower_bound(hi)));
      ASSERT_EQ(collect(s.range_inclusive(lo, hi)),
                std::vector<u64>(ref.lower_bound(lo), ref.upper_bound(hi)));
      ASSERT_EQ(collect(s.range_from(lo)), std::vector<u64>(ref.lower_bound(lo), ref.end()));
      // An empty reference has no value to pick, and the modulo by its size would divide by zero.
      if (!ref.empty()) {
        const u64 present = *std::next(ref.begin(), ptrdiff_t(rng() % ref.size()));
        ASSERT_EQ(collect(s.range_inclusive(present, present)), std::vector<u64>{present});
      }
    }
  }
  ASSERT_EQ(collect(s), std::vector<u64>(ref.begin(), ref.end()));
  ASSERT_EQ(collect(s.iter().rev()), std::vector<u64>(ref.rbegin(), ref.rend()));
  // Drains from both ends in turn, comparing each end before it is popped, so the tree shrinks
  // from both sides.
  while (!ref.empty()) {
    ASSERT_EQ(*s.first(), *ref.begin());
    ASSERT_EQ(*s.last(), *ref.rbegin());
    ASSERT_EQ(*s.pop_last(), *ref.rbegin());
    ref.erase(std::prev(ref.end()));
    // With an odd count the last value goes in the pop_last half, and ref.begin() would then have
    // nothing to point at.
    if (ref.empty()) break;
    ASSERT_EQ(*s.pop_first(), *ref.begin());
    ref.erase(ref.begin());
  }
  EXPECT_TRUE(s.is_empty());
  EXPECT_TRUE(s.first().is_none());
  EXPECT_TRUE(collect(s.range(u64(0), u64(10))).empty());
}

// Ranges over sets of many sizes, built ascending, descending and at
// random, match std::set for bounds on, between and beyond the values,
// every pair of them in the small sets and many random ones in the large,
// so walks start and end at every position of a leaf and cross levels.
TEST(BTreeSet, RangesOfSetsOfEverySizeMatchStdSet) {
  std::mt19937_64 rng(5);
  for (usize n : {0, 1, 2, 10, 11, 12, 13, 40, 67, 500, 20000}) {
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(testing::Message() << n << " values, order " << order);
      std::vector<u64> values(n);
      // Only odd values are stored, so even bounds fall between them. For n = 2 the set is {1, 3}
      // and top is 6, so bounds run from 0 to 6.
      for (usize i = 0; i < n; ++i) values[i] = 2 * i + 1;
      if (order == 1) std::reverse(values.begin(), values.end());
      if (order == 2) std::shuffle(values.begin(), values.end(), rng);
      BTreeSet<u64> s;
      std::set<u64> ref(values.begin(), values.end());
      for (u64 v : values) s.insert(v);
      const u64 top = 2 * n + 2;
      // A failed ASSERT returns from this lambda only, so the loops go on to the remaining pairs.
      auto check = [&](u64 lo, u64 hi) {
        ASSERT_EQ(collect(s.range(lo, hi)),
                  std::vector<u64>(ref.lower_bound(lo), ref.lower_bound(hi)))
            << lo << ".." << hi;
        ASSERT_EQ(collect(s.range_inclusive(lo, hi)),
                  std::vector<u64>(ref.lower_bound(lo), ref.upper_bound(hi)))
            << lo << "..=" << hi;
      };
      // At n = 67, top is 136 and there are 137 * 138 / 2 = 9453 pairs; the count grows with the
      // square of n, hence sampling for larger sets.
      if (n <= 67) {
        for (u64 lo = 0; lo <= top; ++lo) {
          for (u64 hi = lo; hi <= top; ++hi) check(lo, hi);
          ASSERT_EQ(collect(s.range_from(lo)), std::vector<u64>(ref.lower_bound(lo), ref.end()));
        }
      } else {
        for (int i = 0; i < 300; ++i) {
          u64 lo = rng() % (top + 1), hi = rng() % (top + 1);
          if (lo > hi) std::swap(lo, hi);
          check(lo, hi);
        }
      }
    }
  }
}

TEST(BTreeSet, SetOperationsMatchTheStdAlgorithms) {
  std::mt19937_64 rng(2);
  for (int trial = 0; trial < 50; ++trial) {
    BTreeSet<u64> a, b;
    std::set<u64> ra, rb;
    // A small range makes the two sets overlap heavily or coincide, a large one leaves them
    // sparse. Either count below may be 0, which covers empty operands.
    const u64 range = 1 + rng() % 400;
    for (u64 n = rng() % 300; n > 0; --n) {
      u64 x = rng() % range;
      a.insert(x);
      ra.insert(x);
    }
    for (u64 n = rng() % 300; n > 0; --n) {
      u64 x = rng() % range;
      b.insert(x);
      rb.insert(x);
    }
    std::vector<u64> want;
    std::set_union(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(want));
    ASSERT_EQ(collect(a.union_(b)), want);
    want.clear();
    std::set_intersection(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(want));
    ASSERT_EQ(collect(a.intersection(b)), want);
    // Reads want while it still holds the intersection, so this must come before the clear. The
    // subset check below relies on the difference in the same way.
    ASSERT_EQ(a.is_disjoint(b), want.empty());
    want.clear();
    std::set_difference(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(want));
    ASSERT_EQ(collect(a.difference(b)), want);
    ASSERT_EQ(a.is_subset(b), want.empty());
    want.clear();
    std::set_symmetric_difference(ra.begin(), ra.end(), rb.begin(), rb.end(),
                                  std::back_inserter(want));
    ASSERT_EQ(collect(a.symmetric_difference(b)), want);
    ASSERT_EQ(a == b, ra == rb);
    ASSERT_TRUE(a == a.clone());
  }
}

TEST(BTreeSet, StringsSelfCheckingAndDebug) {
  BTreeSet<String> words;
  for (Str w : {Str("pear"), Str("apple"), Str("fig"), Str("apple")}) words.insert(String::from(w));
  EXPECT_EQ(words.len(), 3u);
  EXPECT_TRUE(words.contains(Str("fig")));
  EXPECT_EQ(*words.get(Str("pear")), Str("pear"));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", words), "{\"apple\", \"fig\", \"pear\"}");
  std::vector<std::string> from_b;
  // The bounds need not be members: "apple" sorts before "b" and "pear" after "g", which leaves
  // "fig".
  for (const String& w : words.range(Str("b"), Str("g")))
    from_b.emplace_back(w.as_str().data(), w.as_str().size());
  EXPECT_EQ(from_b, std::vector<std::string>{"fig"});
  EXPECT_EQ(*words.take(Str("apple")), Str("apple"));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", BTreeSet<u64>{2}), "{\n    2,\n}");

  SelfChecking::reset();
  {
    BTreeSet<SelfChecking> s;
    // 37 and 1500 share no factor, so the first 1500 steps insert each value once and the last 500
    // offer duplicates.
    for (int i = 0; i < 2000; ++i) s.insert(SelfChecking((i * 37) % 1500));
    for (int i = 0; i < 1500; i += 3) s.remove(SelfChecking(i));
    int prev = -1;
    for (const SelfChecking& x : s) {
      ASSERT_LT(prev, x.value());
      prev = x.value();
    }
    // Of the 1000 values left, 100 are taken and 900 remain in the iterator. The enclosing block
    // ends its life before the live count is read, so that count covers a partly consumed iterator
    // too.
    auto it = std::move(s).into_iter();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(it.next().is_some());
  }
  EXPECT_EQ(SelfChecking::faults(), 0);
  EXPECT_EQ(SelfChecking::live(), 0);
}

}  // namespace
