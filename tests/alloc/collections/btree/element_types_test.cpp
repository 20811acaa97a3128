// The ordered map with keys and values that must not be moved as bytes,
// compared against `std::map` through enough insertions and removals to
// split, merge and steal at every height; every instance is destroyed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "alloc/src/collections/btree/map.h"
#include "support/self_checking.h"

namespace {

using nolm::usize;
using nolm::alloc::collections::btree::map::BTreeMap;
using nolm_test::SelfChecking;

std::string key_text(unsigned k) {
  // Mixed short (in-object) and long (heap) keys; the order is the text's.
  return k % 2 ? "k" + std::to_string(k)
               : "a much longer key that lives on the heap " + std::to_string(k);
}

template <class M>
std::map<std::string, std::vector<int>> snapshot(const M& m) {
  std::map<std::string, std::vector<int>> out;
  for (auto [k, v] : m) out.emplace(k, v);
  return out;
}

TEST(BTreeMapOfStdTypes, SplitsMergesAndStealsLikeStdMap) {
  BTreeMap<std::string, std::vector<int>> map;
  std::map<std::string, std::vector<int>> model;
  std::mt19937 rng(11);
  for (int i = 0; i < 4000; ++i) {
    unsigned k = rng() % 3000;
    std::vector<int> value(static_cast<usize>(k % 5), static_cast<int>(k));
    auto old = map.insert(key_text(k), value);
    auto found = model.find(key_text(k));
    EXPECT_EQ(old.is_some(), found != model.end());
    model[key_text(k)] = value;
  }
  ASSERT_EQ(map.len(), model.size());
  ASSERT_EQ(snapshot(map), model);

  for (int i = 0; i < 3000; ++i) {
    unsigned k = rng() % 3000;
    auto removed = map.remove(key_text(k));
    auto found = model.find(key_text(k));
    ASSERT_EQ(removed.is_some(), found != model.end());
    if (found != model.end()) {
      EXPECT_EQ(*removed, found->second);
      model.erase(found);
    }
  }
  ASSERT_EQ(snapshot(map), model);

  while (map.len() > model.size() / 2) {
    auto first = map.pop_first();
    ASSERT_TRUE(first.is_some());
    EXPECT_EQ(first->first, model.begin()->first);
    model.erase(model.begin());
  }
  // Consume half by value, drop the rest with the iterator.
  auto it = std::move(map).into_iter();
  usize n = model.size() / 2;
  for (usize i = 0; i < n; ++i) {
    auto pair = it.next();
    ASSERT_TRUE(pair.is_some());
    EXPECT_EQ(pair->first, model.begin()->first);
    EXPECT_EQ(pair->second, model.begin()->second);
    model.erase(model.begin());
  }
}

TEST(BTreeMapOfSelfChecking, NoPairIsMovedAsBytesLostOrDestroyedTwice) {
  SelfChecking::reset();
  {
    BTreeMap<SelfChecking, SelfChecking> map;
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
      int k = static_cast<int>(rng() % 2000);
      (void)map.insert(SelfChecking(k), SelfChecking(-k));
    }
    for (int i = 0; i < 2500; ++i) (void)map.remove(SelfChecking(static_cast<int>(rng() % 2000)));
    EXPECT_EQ(SelfChecking::live(), static_cast<long>(2 * map.len()));
    int previous = -1;
    for (auto [k, v] : map) {
      EXPECT_GT(k.value(), previous);
      EXPECT_EQ(v.value(), -k.value());
      previous = k.value();
    }
    auto it = std::move(map).into_iter();
    for (int i = 0; i < 10; ++i) (void)it.next();
  }
  EXPECT_EQ(SelfChecking::live(), 0) << "a key or value leaked or was destroyed twice";
  EXPECT_EQ(SelfChecking::faults(), 0) << "a key or value was moved as bytes or used after its end";
}

// Consuming maps of many sizes and shapes from both ends, in random runs of
// `next` and `next_back`, yields the reference map's pairs in order from
// each end until they meet; the walk stops early in some rounds and leaves
// the rest to the iterator's drop, or to a range-for. Every key and value
// is moved properly and destroyed exactly once.
TEST(BTreeMapOfSelfChecking, ConsumingFromBothEndsMatchesStdMap) {
  SelfChecking::reset();
  std::mt19937_64 rng(31);
  for (usize n : {0, 1, 2, 10, 11, 12, 13, 66, 67, 121, 500, 3000}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << n << " pairs, round " << round);
      BTreeMap<SelfChecking, SelfChecking> map;
      std::map<int, int> ref;
      std::vector<int> keys(n);
      for (usize i = 0; i < n; ++i) keys[i] = static_cast<int>(3 * i);
      if (round % 3 == 1) std::reverse(keys.begin(), keys.end());
      if (round % 3 == 2) std::shuffle(keys.begin(), keys.end(), rng);
      for (int k : keys) {
        const int v = static_cast<int>(rng() % 100000);
        (void)map.insert(SelfChecking(k), SelfChecking(v));
        ref[k] = v;
      }
      if (round >= 3) {
        for (usize i = 0; i < n / 3; ++i) {
          const int k = static_cast<int>(3 * (rng() % n));
          EXPECT_EQ(map.remove(SelfChecking(k)).is_some(), ref.erase(k) == 1);
        }
      }
      auto it = std::move(map).into_iter();
      auto lo = ref.begin();
      auto hi = ref.end();
      usize taken = 0;
      const usize stop = round % 2 ? ref.size() : rng() % (ref.size() + 1);
      while (taken < stop) {
        const bool back = rng() & 1;
        for (usize run = 1 + rng() % 25; run > 0 && taken < stop; --run, ++taken) {
          auto pair = back ? it.next_back() : it.next();
          ASSERT_TRUE(pair.is_some());
          auto want = back ? --hi : lo++;
          ASSERT_EQ(pair->first.value(), want->first);
          ASSERT_EQ(pair->second.value(), want->second);
          ASSERT_EQ(it.len(), ref.size() - taken - 1);
        }
      }
      if (taken == ref.size()) {
        EXPECT_TRUE(it.next().is_none());
        EXPECT_TRUE(it.next_back().is_none());
      } else if (round == 2) {
        for (auto& [k, v] : it) {
          ASSERT_EQ(k.value(), lo->first);
          ASSERT_EQ(v.value(), lo->second);
          ++lo;
        }
        EXPECT_TRUE(lo == hi);
      }
    }
    EXPECT_EQ(SelfChecking::live(), 0) << "a key or value leaked or was destroyed twice";
  }
  EXPECT_EQ(SelfChecking::faults(), 0) << "a key or value was moved as bytes or used after its end";
}

}  // namespace
