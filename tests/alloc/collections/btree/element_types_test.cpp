// The ordered map with keys and values that must not be moved as bytes,
// compared against `std::map` through enough insertions and removals to
// split, merge and steal at every height; every instance is destroyed once.
#include <gtest/gtest.h>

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

}  // namespace
