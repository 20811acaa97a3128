// The ordered map's interface: insertion and replacement, entries, lookup
// with borrowed keys, byte-string order, iteration both ways, first/last,
// the Debug form and the ordered-append error.
#include "alloc/src/collections/btree/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "alloc/collections/btree/tree_check.h"
#include "alloc/src/string.h"
#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using btree_test::check_tree;
using nolm::Str;
using nolm::u64;
using nolm::u8;
using nolm::usize;
using nolm::alloc::collections::BTreeMap;
using nolm::alloc::collections::UnorderedKeyError;
using nolm::alloc::string::String;
using nolm::alloc::vec::Vec;

// A key whose tag does not take part in the order.
struct Tagged {
  u64 key;
  int tag;
  friend bool operator<(const Tagged& a, const Tagged& b) { return a.key < b.key; }
};

TEST(BTreeMap, InsertingAnExistingKeyReturnsTheOldValueAndKeepsTheStoredKey) {
  BTreeMap<Tagged, int> m;
  EXPECT_TRUE(m.insert({5, 1}, 10).is_none());
  auto old = m.insert({5, 2}, 20);
  ASSERT_TRUE(old.is_some());
  EXPECT_EQ(*old, 10);
  EXPECT_EQ(m.len(), 1u);
  auto kv = m.get_key_value(Tagged{5, 0});
  ASSERT_TRUE(kv.is_some());
  EXPECT_EQ(kv->key.tag, 1);
  EXPECT_EQ(kv->value, 20);
}

TEST(BTreeMap, LookupAndRemovalOnAnEmptyMap) {
  BTreeMap<u64, u64> m;
  EXPECT_TRUE(m.is_empty());
  EXPECT_TRUE(m.get(u64(1)).is_none());
  EXPECT_FALSE(m.contains_key(u64(1)));
  EXPECT_TRUE(m.remove(u64(1)).is_none());
  EXPECT_TRUE(m.first_key_value().is_none());
  EXPECT_TRUE(m.pop_last().is_none());
  EXPECT_EQ(m.iter().next().is_none(), true);
  // Emptied by removal: the root leaf stays and everything still works.
  m.insert(3, 4);
  EXPECT_EQ(*m.remove(u64(3)), 4u);
  EXPECT_TRUE(m.is_empty());
  EXPECT_TRUE(m.iter().next().is_none());
  m.insert(7, 8);
  EXPECT_EQ(*m.get(u64(7)), 8u);
}

TEST(BTreeMap, EntriesInsertFindAndRemove) {
  BTreeMap<u64, int> m;
  for (u64 k : {5, 1, 9, 5, 5, 1}) m.entry(k).or_insert(0) += 1;
  EXPECT_EQ(*m.get(u64(5)), 3);
  EXPECT_EQ(*m.get(u64(1)), 2);
  EXPECT_EQ(*m.get(u64(9)), 1);

  auto e = m.entry(9);
  ASSERT_TRUE(e.is_occupied());
  auto occ = std::move(e).into_occupied();
  EXPECT_EQ(occ.key(), 9u);
  EXPECT_EQ(occ.insert(42), 1);
  EXPECT_EQ(*m.get(u64(9)), 42);

  auto v = m.entry(7);
  ASSERT_TRUE(v.is_vacant());
  auto vac = std::move(v).into_vacant();
  EXPECT_EQ(vac.key(), 7u);
  auto inserted = std::move(vac).insert_entry(70);
  std::move(inserted).into_mut() += 1;
  EXPECT_EQ(*m.get(u64(7)), 71);

  auto gone = std::move(m.entry(5)).into_occupied();
  auto pair = std::move(gone).remove_entry();
  EXPECT_EQ(pair.first, 5u);
  EXPECT_EQ(pair.second, 3);
  EXPECT_FALSE(m.contains_key(u64(5)));
  EXPECT_EQ(m.len(), 3u);
  check_tree(m);
}

// insert_entry keeps working when the insertion splits nodes up to the
// root: the returned entry still names the new pair.
TEST(BTreeMap, VacantInsertEntryNamesThePairAfterSplits) {
  BTreeMap<u64, u64> m;
  std::mt19937_64 rng(7);
  for (int i = 0; i < 3000; ++i) {
    u64 k = rng() % 100000;
    auto e = m.entry(k);
    if (e.is_occupied()) continue;
    u64& slot = std::move(std::move(e).into_vacant().insert_entry(k + 1)).into_mut();
    ASSERT_EQ(slot, k + 1);
    slot = k * 2;
  }
  for (auto [k, v] : m) ASSERT_EQ(v, k * 2);
  check_tree(m);
}

TEST(BTreeMap, ByteStringKeysCompareBytewiseThenByLength) {
  BTreeMap<String, int> m;
  const char* words[] = {"b", "ab", "", "abc", "a", "B", "\xc3\xa9", "aa"};
  int i = 0;
  for (const char* w : words) m.insert(String::from(Str::from_cstr(w)), i++);
  std::vector<std::string> order;
  for (auto [k, v] : m) order.emplace_back(k.as_str().ptr, k.as_str().len);
  EXPECT_EQ(order, (std::vector<std::string>{"", "B", "a", "aa", "ab", "abc", "b", "\xc3\xa9"}));
  // A borrowed string finds an owned key.
  EXPECT_EQ(*m.get(Str("abc")), 3);
  EXPECT_TRUE(m.get(Str("abcd")).is_none());
  EXPECT_EQ(*m.remove(Str("ab")), 1);

  // Bytes compare unsigned: 0xff sorts after 0x01.
  BTreeMap<Vec<u8>, int> bytes;
  const u8 high[] = {0xff};
  const u8 low[] = {0x01, 0xff};
  bytes.insert(Vec<u8>::from(nolm::Slice<const u8>(high)), 1);
  bytes.insert(Vec<u8>::from(nolm::Slice<const u8>(low)), 2);
  EXPECT_EQ(bytes.first_key_value()->value, 2);
  EXPECT_EQ(*bytes.get(nolm::Slice<const u8>(high)), 1);
}

TEST(BTreeMap, IteratesInKeyOrderBothWays) {
  std::vector<u64> keys(1000);
  for (u64 i = 0; i < keys.size(); ++i) keys[i] = i * 3;
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(1));
  BTreeMap<u64, u64> m;
  for (u64 k : keys) m.insert(k, k + 1);
  std::sort(keys.begin(), keys.end());

  std::vector<u64> fwd, back;
  for (auto [k, v] : m) {
    EXPECT_EQ(v, k + 1);
    fwd.push_back(k);
  }
  for (auto [k, v] : m.iter().rev()) back.push_back(k);
  EXPECT_EQ(fwd, keys);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, keys);

  // Both ends of one iterator meet without overlap.
  auto it = m.iter();
  std::vector<u64> front_half, back_half;
  for (;;) {
    auto a = it.next();
    if (a.is_none()) break;
    front_half.push_back(a->key);
    auto b = it.next_back();
    if (b.is_none()) break;
    back_half.push_back(b->key);
  }
  EXPECT_EQ(it.len(), 0u);
  front_half.insert(front_half.end(), back_half.rbegin(), back_half.rend());
  EXPECT_EQ(front_half, keys);

  EXPECT_EQ(m.first_key_value()->key, 0u);
  EXPECT_EQ(m.last_key_value()->key, 2997u);
}

// The range-for walk steps through a leaf's slots directly and climbs only
// at its end; `next` / `next_back` take the general step every time. Both
// must visit the same pairs (the same objects) in the same order, for maps
// of every height, removal-thinned trees and walks that start part way.
TEST(BTreeMap, RangeForVisitsWhatNextVisits) {
  std::mt19937_64 rng(77);
  for (usize n : {0, 1, 2, 11, 12, 100, 1000, 5000, 20000}) {
    BTreeMap<u64, u64> m;
    for (usize i = 0; i < n; ++i) m.insert(rng() % (4 * n + 1), i);
    if (n > 100)
      for (usize i = 0; i < n / 2; ++i) (void)m.remove(rng() % (4 * n + 1));
    for (usize skip : {usize{0}, usize{1}, usize{7}, n / 3}) {
      auto general = m.iter();
      auto general_back = m.iter();
      for (usize i = 0; i < skip; ++i) {
        (void)general.next();
        (void)general_back.next_back();
      }
      std::vector<const u64*> fwd, fwd_general, back, back_general;
      for (auto [k, v] : general) fwd.push_back(&k), fwd.push_back(&v);
      for (auto [k, v] : general_back.rev()) back.push_back(&k), back.push_back(&v);
      while (auto item = general.next())
        fwd_general.push_back(&item->key), fwd_general.push_back(&item->value);
      while (auto item = general_back.next_back())
        back_general.push_back(&item->key), back_general.push_back(&item->value);
      ASSERT_EQ(fwd, fwd_general) << n << " " << skip;
      ASSERT_EQ(back, back_general) << n << " " << skip;
    }
  }
}

// Maps of many shapes for the iteration tests: empty, a single pair, one
// leaf, a full root leaf and the first split, then several levels, built
// in ascending, descending and random order (which leave the leaves half,
// nearly and exactly full) and thinned by removals (leaves at minimum fill).
struct Shape {
  std::string name;
  BTreeMap<u64, u64> map;
  std::map<u64, u64> ref;
};

std::vector<Shape> iteration_shapes() {
  std::vector<Shape> out;
  std::mt19937_64 rng(2024);
  for (usize n : {0, 1, 2, 10, 11, 12, 13, 66, 67, 121, 122, 500, 1331, 5000, 40000}) {
    for (int order = 0; order < 4; ++order) {
      Shape s;
      s.name = std::to_string(n) + (order == 0   ? " ascending"
                                    : order == 1 ? " descending"
                                    : order == 2 ? " random"
                                                 : " random, thinned");
      std::vector<u64> keys(n);
      for (usize i = 0; i < n; ++i) keys[i] = 10 * i;
      if (order == 1) std::reverse(keys.begin(), keys.end());
      if (order >= 2) std::shuffle(keys.begin(), keys.end(), rng);
      for (u64 k : keys) {
        const u64 v = rng();
        s.map.insert(k, v);
        s.ref[k] = v;
      }
      if (order == 3) {
        for (usize i = 0; i < n / 2; ++i) {
          const u64 k = 10 * (rng() % n);
          EXPECT_EQ(s.map.remove(k).is_some(), s.ref.erase(k) == 1) << s.name;
        }
      }
      check_tree(s.map);
      out.push_back(std::move(s));
    }
  }
  return out;
}

namespace navigate = nolm::alloc::collections::btree::navigate;
using Slot = std::pair<const u64*, const u64*>;

// The pairs a walk visits, as the addresses of each key and value.
template <class Step>
std::vector<Slot> walk(const BTreeMap<u64, u64>& m, bool back, Step step) {
  std::vector<Slot> out;
  const auto& root = btree_test::root_of(m);
  if (root.node == nullptr) return out;
  auto e = back ? navigate::last_leaf_edge(root.node, root.height)
                : navigate::first_leaf_edge(root.node, root.height);
  for (usize i = 0; i < m.len(); ++i) {
    usize idx;
    auto* n = step(e, idx);
    out.emplace_back(&n->keys()[idx], &n->vals()[idx]);
  }
  return out;
}

// Every forward and backward walk, by the leaf-local step with its
// out-of-line climb, by the general step alone, and by range-for, visits
// the same slots, and those hold the reference map's pairs in order.
TEST(BTreeMapIteration, EveryWalkVisitsTheSameSlotsInKeyOrder) {
  for (const Shape& s : iteration_shapes()) {
    SCOPED_TRACE(s.name);
    const auto& m = s.map;
    std::vector<Slot> general =
        walk(m, false, [](auto& e, usize& i) { return navigate::next_kv_general(e, i); });
    std::vector<Slot> fast =
        walk(m, false, [](auto& e, usize& i) { return navigate::next_kv_unchecked(e, i); });
    std::vector<Slot> general_back =
        walk(m, true, [](auto& e, usize& i) { return navigate::next_back_kv_general(e, i); });
    std::vector<Slot> fast_back =
        walk(m, true, [](auto& e, usize& i) { return navigate::next_back_kv_unchecked(e, i); });
    std::vector<Slot> range_for, range_for_back, by_next;
    for (auto [k, v] : m) range_for.emplace_back(&k, &v);
    for (auto [k, v] : m.iter().rev()) range_for_back.emplace_back(&k, &v);
    auto it = m.iter();
    while (auto item = it.next()) by_next.emplace_back(&item->key, &item->value);

    ASSERT_EQ(general.size(), s.ref.size());
    auto r = s.ref.begin();
    for (const Slot& slot : general) {
      ASSERT_EQ(*slot.first, r->first);
      ASSERT_EQ(*slot.second, r->second);
      ++r;
    }
    ASSERT_EQ(fast, general);
    ASSERT_EQ(range_for, general);
    ASSERT_EQ(by_next, general);
    std::reverse(general_back.begin(), general_back.end());
    std::reverse(fast_back.begin(), fast_back.end());
    std::reverse(range_for_back.begin(), range_for_back.end());
    ASSERT_EQ(general_back, general);
    ASSERT_EQ(fast_back, general);
    ASSERT_EQ(range_for_back, general);
  }
}

// Random mixes of `next` and `next_back` on one iterator match two cursors
// closing in on each other over the reference map, with `len` counting
// down; both ends report the end once they meet, and a range-for (either
// way) started part way visits exactly what is left between them.
TEST(BTreeMapIteration, FrontAndBackStepsMeetWithoutOverlap) {
  std::mt19937_64 rng(99);
  for (const Shape& s : iteration_shapes()) {
    SCOPED_TRACE(s.name);
    for (int round = 0; round < 3; ++round) {
      auto it = s.map.iter();
      auto lo = s.ref.begin();
      auto hi = s.ref.end();
      const usize stop = s.ref.empty() ? 0 : rng() % (s.ref.size() + 1);
      usize taken = 0;
      // Runs of steps on one side, long enough to cross leaves.
      while (taken < stop) {
        const bool back = rng() & 1;
        for (usize run = 1 + rng() % 30; run > 0 && taken < stop; --run, ++taken) {
          auto item = back ? it.next_back() : it.next();
          ASSERT_TRUE(item.is_some());
          auto want = back ? --hi : lo++;
          ASSERT_EQ(item->key, want->first);
          ASSERT_EQ(item->value, want->second);
          ASSERT_EQ(it.len(), s.ref.size() - taken - 1);
        }
      }
      std::vector<u64> left, left_back, want(s.ref.size() - stop);
      std::transform(lo, hi, want.begin(), [](const auto& kv) { return kv.first ^ kv.second; });
      for (auto [k, v] : it) left.push_back(k ^ v);
      for (auto [k, v] : it.rev()) left_back.push_back(k ^ v);
      std::reverse(left_back.begin(), left_back.end());
      ASSERT_EQ(left, want);
      ASSERT_EQ(left_back, want);
      // Drain the rest from both ends alternately.
      while (taken < s.ref.size()) {
        auto item = taken % 2 ? it.next_back() : it.next();
        ASSERT_TRUE(item.is_some());
        ASSERT_EQ(item->key, (taken % 2 ? --hi : lo++)->first);
        ++taken;
      }
      ASSERT_EQ(it.len(), 0u);
      ASSERT_TRUE(it.next().is_none());
      ASSERT_TRUE(it.next_back().is_none());
      ASSERT_TRUE(it.begin() == it.end());
      ASSERT_TRUE(it.rev().begin() == it.rev().end());
    }
  }
}

TEST(BTreeMap, MutableIterationAndPopFromBothEnds) {
  BTreeMap<u64, u64> m;
  for (u64 k = 0; k < 100; ++k) m.insert(k, 0);
  for (auto [k, v] : m.iter_mut()) v = k * k;
  EXPECT_EQ(*m.get(u64(9)), 81u);
  auto first = m.pop_first();
  auto last = m.pop_last();
  EXPECT_EQ(first->first, 0u);
  EXPECT_EQ(last->first, 99u);
  EXPECT_EQ(last->second, 99u * 99u);
  u64 expect = 1;
  while (auto p = m.pop_first()) {
    ASSERT_EQ(p->first, expect++);
    if (expect % 10 == 0) check_tree(m);
  }
  EXPECT_EQ(expect, 99u);
  EXPECT_TRUE(m.is_empty());
}

TEST(BTreeMap, DebugFormIsAMapInKeyOrder) {
  BTreeMap<u64, Str> m;
  m.insert(2, "b");
  m.insert(1, "a");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", m), "{1: \"a\", 2: \"b\"}");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", m), "{\n    1: \"a\",\n    2: \"b\",\n}");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", BTreeMap<u64, u64>()), "{}");
}

TEST(BTreeMap, AppendingAfterTheLastKeyChecksTheOrder) {
  BTreeMap<u64, u64> m;
  for (u64 k = 0; k < 500; ++k) ASSERT_TRUE(m.insert_after_last(k * 2, k).is_ok());
  EXPECT_EQ(check_tree(m).size(), 500u);
  auto dup = m.insert_after_last(998, 0);
  ASSERT_TRUE(dup.is_err());
  EXPECT_TRUE(m.insert_after_last(5, 0).is_err());
  EXPECT_EQ(m.len(), 500u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", UnorderedKeyError{}),
            "key is not properly ordered relative to neighbors");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", UnorderedKeyError{}), "UnorderedKeyError");
}

TEST(BTreeMap, MovingAndClearing) {
  BTreeMap<u64, u64> a;
  for (u64 k = 0; k < 50; ++k) a.insert(k, k);
  BTreeMap<u64, u64> b(std::move(a));
  EXPECT_TRUE(a.is_empty());
  EXPECT_EQ(b.len(), 50u);
  a = std::move(b);
  EXPECT_EQ(a.len(), 50u);
  a.clear();
  EXPECT_TRUE(a.is_empty());
  a.insert(1, 1);
  EXPECT_EQ(a.len(), 1u);
}

}  // namespace
