// The hash set against std::unordered_set over random sequences, with an
// element type that catches bytewise moves, and through its interface.
#include "std/src/collections/hash/set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <unordered_set>

#include "alloc/src/string.h"
#include "lang/prelude.h"
#include "support/hash_keys.h"
#include "support/self_checking.h"
#include "support/string_writer.h"

namespace {

using nolm::Str;
using nolm::String;
using nolm::u64;
using nolm::usize;
using nolm::std::collections::HashSet;
using nolm_test::SelfChecking;

TEST(HashSet, RandomSequencesOfSelfCheckingMatchUnorderedSet) {
  // The fault and live counts are static, so they are cleared before the first element exists. The
  // inner scope then destroys the set and the iterator before the counts are read.
  SelfChecking::reset();
  {
    HashSet<SelfChecking> s;
    std::unordered_set<int> ref;
    // The fixed seed gives the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(21);
    for (int step = 0; step < 30000; ++step) {
      // The first 15000 steps draw from 2000 values, so the set grows; the rest draw from 300, so
      // most hits fall on values seen before.
      const int v = int(rng() % (step < 15000 ? 2000 : 300));
      switch (rng() % 4) {
        case 0:
        case 1:
          ASSERT_EQ(s.insert(SelfChecking(v)), ref.insert(v).second);
          break;
        case 2:
          ASSERT_EQ(s.remove(SelfChecking(v)), ref.erase(v) == 1);
          break;
        // ref.erase(v) runs exactly once here, also when the value is absent, which keeps both
        // sets in step.
        default: {
          auto taken = s.take(SelfChecking(v));
          ASSERT_EQ(taken.is_some(), ref.erase(v) == 1);
          if (taken.is_some()) {
            ASSERT_EQ(taken->value(), v);
          }
        }
      }
      ASSERT_EQ(s.len(), ref.size());
    }
    // A value yielded twice fails the insert into seen; a value left out fails the comparison with
    // ref.
    std::set<int> seen;
    for (const SelfChecking& x : s) ASSERT_TRUE(seen.insert(x.value()).second);
    ASSERT_EQ(seen, std::set<int>(ref.begin(), ref.end()));
    // ref is left unchanged, so it still lists the odd values that retain must have dropped.
    s.retain([](const SelfChecking& x) { return x.value() % 2 == 0; });
    for (int v : ref) ASSERT_EQ(s.contains(SelfChecking(v)), v % 2 == 0);
    s.shrink_to_fit();
    {
      // One element at most is taken before the drain is destroyed; the set must come out empty
      // all the same.
      auto d = s.drain();
      d.next();
    }
    EXPECT_TRUE(s.is_empty());
    for (int i = 0; i < 100; ++i) s.insert(SelfChecking(i));
    // Only 40 of the 100 elements are taken. The other 60 are left for the iterator to destroy,
    // and live() would count them if it did not.
    auto it = std::move(s).into_iter();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(it.next().is_some());
  }
  EXPECT_EQ(SelfChecking::faults(), 0);
  EXPECT_EQ(SelfChecking::live(), 0);
}

TEST(HashSet, StringsAreFoundByStrAndReplacedOrKept) {
  HashSet<String> s;
  EXPECT_TRUE(s.insert(String::from("apple")));
  EXPECT_FALSE(s.insert(String::from("apple")));
  EXPECT_TRUE(s.contains(Str("apple")));
  EXPECT_FALSE(s.contains(Str("apples")));
  EXPECT_EQ(*s.get(Str("apple")), Str("apple"));
  EXPECT_EQ(s.get_or_insert(String::from("pear")), Str("pear"));
  EXPECT_EQ(s.len(), 2u);
  // An equal string is already stored, so replace hands it back and the length stays 2; removing
  // "apple" then leaves 1.
  auto old = s.replace(String::from("pear"));
  ASSERT_TRUE(old.is_some());
  EXPECT_EQ(*old, Str("pear"));
  EXPECT_TRUE(s.remove(Str("apple")));
  EXPECT_FALSE(s.remove(Str("apple")));
  EXPECT_EQ(s.len(), 1u);
}

TEST(HashSet, SubsetsEqualityAndDebug) {
  HashSet<u64> a = {1, 2, 3}, b = {3, 2, 1, 4}, c = {7, 8};
  EXPECT_TRUE(a.is_subset(b));
  EXPECT_FALSE(b.is_subset(a));
  EXPECT_TRUE(a.is_disjoint(c));
  EXPECT_FALSE(a.is_disjoint(b));
  EXPECT_FALSE(a == b);
  b.remove(u64(4));
  // The two sets were filled in different orders, so equality cannot depend on it.
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == a.clone());
  // One element is enough here: with more, the text would depend on iteration order.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", HashSet<u64>{5}), "{5}");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", HashSet<u64>{5}), "{\n    5,\n}");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", HashSet<u64>()), "{}");
}

}  // namespace

#include "std/src/collections/mod.h"

namespace {

// Every collection answers at its public path.
TEST(Collections, AllAreReachableAtThePublicPath) {
  namespace c = nolm::std::collections;
  c::HashMap<u64, u64> hm;
  c::HashSet<u64> hs;
  c::BTreeMap<u64, u64> bm;
  c::BTreeSet<u64> bs;
  c::VecDeque<u64> dq;
  c::BinaryHeap<u64> bh;
  hm.insert(1, 1);
  hs.insert(1);
  bm.insert(1, 1);
  bs.insert(1);
  dq.push_back(1);
  bh.push(1);
  EXPECT_EQ(hm.len() + hs.len() + bm.len() + bs.len() + dq.len() + bh.len(), 6u);
  static_assert(nolm::core::mem::is_trivially_relocatable_v<c::HashMap<u64, u64>>);
  // A short std::string in libstdc++ points into itself and cannot be moved by copying its bytes;
  // a collection of them still must be.
  static_assert(nolm::core::mem::is_trivially_relocatable_v<c::HashSet<std::string>>);
  static_assert(nolm::core::mem::is_trivially_relocatable_v<c::BTreeSet<std::string>>);
  static_assert(nolm::core::mem::is_trivially_relocatable_v<c::VecDeque<std::string>>);
  static_assert(nolm::core::mem::is_trivially_relocatable_v<c::BinaryHeap<std::string>>);
}

}  // namespace
