// Randomized sequences of insertions, removals and lookups, compared with
// ::std::map, with every invariant of the tree checked after each step.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "alloc/collections/btree/tree_check.h"
#include "alloc/src/collections/btree/map.h"

namespace {

using btree_test::check_tree;
using nolm::u64;
using nolm::alloc::collections::BTreeMap;

void run_sequence(u64 seed, u64 key_range, int steps) {
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", keys below " << key_range);
  std::mt19937_64 rng(seed);
  BTreeMap<u64, u64> m;
  std::map<u64, u64> ref;
  // Phases favour growth, then shrinking, so the tree goes up and down in
  // height several times.
  for (int step = 0; step < steps; ++step) {
    bool growing = (step / 1500) % 2 == 0;
    u64 key = rng() % key_range;
    u64 op = rng() % 10;
    if (op < (growing ? 5u : 2u)) {
      u64 value = rng();
      auto old = m.insert(key, value);
      auto it = ref.find(key);
      ASSERT_EQ(old.is_some(), it != ref.end());
      if (old.is_some()) {
        ASSERT_EQ(*old, it->second);
      }
      ref[key] = value;
    } else if (op < 8) {
      // Half the removals aim at a present key (the next one up).
      if (op & 1) {
        auto next = ref.lower_bound(key);
        if (next != ref.end()) key = next->first;
      }
      auto removed = m.remove(key);
      auto it = ref.find(key);
      ASSERT_EQ(removed.is_some(), it != ref.end());
      if (removed.is_some()) {
        ASSERT_EQ(*removed, it->second);
        ref.erase(it);
      }
    } else if (op == 8) {
      auto got = m.get(key);
      auto it = ref.find(key);
      ASSERT_EQ(got.is_some(), it != ref.end());
      if (got.is_some()) {
        ASSERT_EQ(*got, it->second);
      }
    } else if (!ref.empty()) {
      auto popped = (key & 1) ? m.pop_first() : m.pop_last();
      auto it = (key & 1) ? ref.begin() : std::prev(ref.end());
      ASSERT_TRUE(popped.is_some());
      ASSERT_EQ(popped->first, it->first);
      ASSERT_EQ(popped->second, it->second);
      ref.erase(it);
    }
    ASSERT_EQ(m.len(), ref.size());
    auto keys = check_tree(m);
    ASSERT_FALSE(testing::Test::HasFailure()) << "after step " << step;
    auto r = ref.begin();
    for (u64 k : keys) ASSERT_EQ(k, (r++)->first);
  }
  auto r = ref.begin();
  for (auto [k, v] : m) {
    ASSERT_EQ(k, r->first);
    ASSERT_EQ(v, r->second);
    ++r;
  }
}

TEST(BTreeMapRandom, MatchesStdMapAndKeepsEveryInvariant) {
  // Few distinct keys make hits and removals of present keys common; many
  // make deep trees.
  run_sequence(1, 64, 6000);
  run_sequence(2, 1000, 12000);
  run_sequence(3, 1u << 20, 12000);
}

}  // namespace
