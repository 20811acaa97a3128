// The ordered map's interface: insertion and replacement, entries, lookup
// with borrowed keys, byte-string order, iteration both ways, first/last,
// the Debug form and the ordered-append error.
#include "alloc/src/collections/btree/map.h"

#include <gtest/gtest.h>

#include <algorithm>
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
