// The hash map against std::unordered_map over random operation sequences
// (growth, removals, tombstone reuse, small tables), with C++ element types
// that must not move as bytes, and through its whole interface: entries,
// lookups by a borrowed form, retain, drain, consuming iteration, Debug and
// equality.
#include "std/src/collections/hash/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "lang/prelude.h"
#include "support/hash_keys.h"
#include "support/self_checking.h"
#include "support/string_writer.h"

namespace {

using nolm::Str;
using nolm::String;
using nolm::u64;
using nolm::usize;
using nolm::std::collections::HashMap;
using nolm::std::hash::RandomState;
using nolm_test::SelfChecking;

// The value of a lookup, or `fallback` when there is none.
template <class O, class T>
T or_else(const O& found, T fallback) {
  return found.is_some() ? T(*found) : fallback;
}

template <class M, class K, class V>
std::map<K, V> snapshot(const M& m) {
  std::map<K, V> out;
  for (auto [k, v] : m) {
    EXPECT_TRUE(out.emplace(k, v).second) << "a key seen twice by iteration";
  }
  return out;
}

// Random inserts, removals, lookups and entry updates; `key_range` decides
// how crowded the table gets (a few keys keep it at 4 or 8 buckets, where
// the wrap-around copy of the control bytes matters most).
void run_sequence(u64 seed, u64 key_range, int steps) {
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", keys below " << key_range);
  std::mt19937_64 rng(seed);
  HashMap<u64, u64> m;
  std::unordered_map<u64, u64> ref;
  for (int step = 0; step < steps; ++step) {
    // Alternate phases of growth and of shrinking, so tombstones pile up
    // and the table is rebuilt both at its size and larger.
    const bool growing = (step / 2000) % 2 == 0;
    const u64 key = rng() % key_range;
    const u64 op = rng() % 10;
    if (op < (growing ? 5u : 2u)) {
      const u64 value = rng();
      auto old = m.insert(key, value);
      auto it = ref.find(key);
      ASSERT_EQ(old.is_some(), it != ref.end());
      if (old.is_some()) {
        ASSERT_EQ(*old, it->second);
      }
      ref[key] = value;
    } else if (op < 8) {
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
    } else {
      m.entry(key).and_modify([](u64& v) { v += 1; }).or_insert(7);
      auto it = ref.find(key);
      if (it == ref.end()) {
        ref[key] = 7;
      } else {
        it->second += 1;
      }
    }
    ASSERT_EQ(m.len(), ref.size());
    ASSERT_LE(m.len(), m.capacity());
    if (step % 997 == 0) {
      ASSERT_EQ((snapshot<HashMap<u64, u64>, u64, u64>(m)),
                (std::map<u64, u64>(ref.begin(), ref.end())));
    }
  }
  ASSERT_EQ((snapshot<HashMap<u64, u64>, u64, u64>(m)),
            (std::map<u64, u64>(ref.begin(), ref.end())));
  for (const auto& [k, v] : ref) ASSERT_EQ(or_else(m.get(k), ~v), v);
}

TEST(HashMap, RandomSequencesMatchUnorderedMap) {
  const struct {
    u64 seed, key_range;
    int steps;
  } cases[] = {
      {1, 3, 4000},     {2, 7, 6000},      {3, 16, 8000},       {4, 60, 10000},
      {5, 1000, 20000}, {6, 50000, 40000}, {7, ~u64(0), 20000},
  };
  for (const auto& c : cases) run_sequence(c.seed, c.key_range, c.steps);
}

TEST(HashMap, ChurnAtASteadySizeReusesTombstonesInsteadOfGrowing) {
  // 50 live pairs in a table with room for 112: when the free buckets run
  // out, the live pairs fit in half the table, so it is rebuilt at its size.
  HashMap<u64, u64> m = HashMap<u64, u64>::with_capacity(100);
  std::vector<u64> live;
  for (u64 k = 0; k < 50; ++k) {
    m.insert(k, k);
    live.push_back(k);
  }
  const usize cap = m.capacity();
  // Every key is fresh, so each removal leaves a tombstone or an empty
  // bucket behind; the table must rebuild in place, not double.
  for (u64 k = 50; k < 200000; ++k) {
    const u64 victim = live[k % live.size()];
    ASSERT_EQ(or_else(m.remove(victim), ~u64(0)), victim);
    live[k % live.size()] = k;
    m.insert(k, k);
    // Tombstones lower the room left until the next rebuild, never raise it
    // past the table's own capacity; growing would double it.
    ASSERT_LE(m.capacity(), cap);
  }
  EXPECT_EQ(m.len(), 50u);
  for (u64 k : live) ASSERT_EQ(or_else(m.get(k), ~u64(0)), k);
}

TEST(HashMap, ReserveShrinkAndClearKeepThePairs) {
  HashMap<u64, u64> m = HashMap<u64, u64>::with_capacity(1000);
  const usize cap = m.capacity();
  EXPECT_GE(cap, 1000u);
  for (u64 k = 0; k < 1000; ++k) m.insert(k, k * 3);
  EXPECT_EQ(m.capacity(), cap);  // no growth within the reservation
  m.retain([](const u64& k, u64& v) {
    v += 1;
    return k % 10 == 0;
  });
  EXPECT_EQ(m.len(), 100u);
  m.shrink_to_fit();
  EXPECT_LT(m.capacity(), 200u);
  EXPECT_GE(m.capacity(), 100u);
  for (u64 k = 0; k < 1000; ++k) {
    auto v = m.get(k);
    ASSERT_EQ(v.is_some(), k % 10 == 0);
    if (v.is_some()) {
      ASSERT_EQ(*v, k * 3 + 1);
    }
  }
  m.reserve(5000);
  EXPECT_GE(m.capacity(), 5100u);
  EXPECT_EQ(m.len(), 100u);
  m.clear();
  EXPECT_TRUE(m.is_empty());
  EXPECT_TRUE(m.get(u64(0)).is_none());
  m.shrink_to_fit();
  EXPECT_EQ(m.capacity(), 0u);
  m.insert(5, 5);
  EXPECT_EQ(*m.get(u64(5)), 5u);
}

TEST(HashMap, EntryInsertsModifiesAndRemoves) {
  HashMap<String, u64> counts;
  for (Str w : {Str("a"), Str("b"), Str("a"), Str("c"), Str("a"), Str("b")})
    counts.entry(String::from(w)).or_insert(0) += 1;
  EXPECT_EQ(*counts.get(Str("a")), 3u);
  EXPECT_EQ(*counts.get(Str("b")), 2u);
  EXPECT_EQ(*counts.get(Str("c")), 1u);

  int made = 0;
  counts.entry(String::from("a")).or_insert_with([&] {
    ++made;
    return u64(100);
  });
  EXPECT_EQ(made, 0);
  EXPECT_EQ(counts.entry(String::from("d")).or_insert_with([&] {
    ++made;
    return u64(100);
  }),
            100u);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(counts.entry(String::from("e")).or_default(), 0u);
  counts.entry(String::from("e")).and_modify([](u64& v) { v = 42; }).or_insert(1);
  EXPECT_EQ(*counts.get(Str("e")), 42u);

  auto e = counts.entry(String::from("b"));
  ASSERT_TRUE(e.is_occupied());
  EXPECT_EQ(e.key(), Str("b"));
  auto occupied = std::move(e).into_occupied();
  EXPECT_EQ(occupied.insert(9), 2u);
  auto pair = std::move(occupied).remove_entry();
  EXPECT_EQ(pair.first, Str("b"));
  EXPECT_EQ(pair.second, 9u);
  EXPECT_FALSE(counts.contains_key(Str("b")));
  auto vacant = counts.entry(String::from("z"));
  ASSERT_TRUE(vacant.is_vacant());
  EXPECT_EQ(std::move(vacant).into_vacant().into_key(), Str("z"));
  EXPECT_EQ(counts.len(), 4u);  // a, c, d, e
}

TEST(HashMap, StringKeysAreFoundByStrWithTheSameHash) {
  const RandomState state = RandomState::new_();
  const String owned = String::from("a key of some length, past one block");
  EXPECT_EQ(nolm::core::hash::hash_one(state, owned),
            nolm::core::hash::hash_one(state, owned.as_str()));
  EXPECT_EQ(nolm::core::hash::hash_one(state, std::string("x y z")),
            nolm::core::hash::hash_one(state, Str("x y z")));

  HashMap<String, u64> m;
  for (u64 i = 0; i < 500; ++i) {
    const std::string text = std::to_string(i);
    m.insert(String::from(Str(text.data(), text.size())), i);
  }
  for (u64 i = 0; i < 500; ++i) {
    const std::string text = std::to_string(i);
    const Str s(text.data(), text.size());
    ASSERT_EQ(or_else(m.get(s), ~u64(0)), i);
    ASSERT_TRUE(m.contains_key(s));
    ASSERT_EQ((*m.get_key_value(s)).key, s);
  }
  EXPECT_TRUE(m.get(Str("500")).is_none());
  EXPECT_EQ(or_else(m.remove(Str("17")), u64(0)), 17u);
  EXPECT_FALSE(m.contains_key(Str("17")));
  *m.get_mut(Str("18")) = 1;
  EXPECT_EQ(*m.get(Str("18")), 1u);
}

TEST(HashMap, IterationVisitsEveryPairOnceAndMutatesInPlace) {
  HashMap<u64, u64> m;
  for (u64 k = 0; k < 300; ++k) m.insert(k, k);
  for (auto [k, v] : m) v = k * 2;  // through the mutable range-for
  u64 key_sum = 0, value_sum = 0;
  for (const u64& k : m.keys()) key_sum += k;
  for (const u64& v : m.values()) value_sum += v;
  EXPECT_EQ(key_sum, 299u * 300 / 2);
  EXPECT_EQ(value_sum, 299u * 300);
  auto it = m.iter();
  usize seen = 0;
  while (auto item = it.next()) {
    EXPECT_EQ((*item).value, (*item).key * 2);
    ++seen;
    EXPECT_EQ(it.len(), 300 - seen);
  }
  EXPECT_EQ(seen, 300u);
}

TEST(HashMap, DrainAndIntoIterMoveEveryPairOut) {
  HashMap<std::string, std::vector<int>> m;
  for (int i = 0; i < 200; ++i) m.insert("key " + std::to_string(i), std::vector<int>(3, i));
  const usize cap = m.capacity();
  std::map<std::string, std::vector<int>> drained;
  for (auto& [k, v] : m.drain()) drained.emplace(std::move(k), std::move(v));
  EXPECT_EQ(drained.size(), 200u);
  EXPECT_EQ(drained["key 42"], std::vector<int>(3, 42));
  EXPECT_TRUE(m.is_empty());
  EXPECT_EQ(m.capacity(), cap);  // the table stays

  for (int i = 0; i < 50; ++i) m.insert("again " + std::to_string(i), {i});
  {
    auto partly = m.drain();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(partly.next().is_some());
  }  // the other 40 are dropped here
  EXPECT_TRUE(m.is_empty());
  EXPECT_TRUE(m.get(std::string("again 1")).is_none());

  for (int i = 0; i < 50; ++i) m.insert(std::to_string(i), {i, i});
  auto it = std::move(m).into_iter();
  EXPECT_EQ(it.len(), 50u);
  std::map<std::string, std::vector<int>> taken;
  for (int i = 0; i < 25; ++i) {
    auto p = it.next();
    ASSERT_TRUE(p.is_some());
    taken.emplace(p->first, p->second);
  }
  for (const auto& [k, v] : taken) EXPECT_EQ(v, std::vector<int>(2, std::stoi(k)));
  EXPECT_TRUE(m.is_empty());
}

TEST(HashMap, DebugFormAndEquality) {
  HashMap<u64, Str> m;
  m.insert(1, "a");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", m), "{1: \"a\"}");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", m), "{\n    1: \"a\",\n}");
  m.insert(2, "b");
  const std::string two = NOLM_TEST_FORMAT("{:?}", m);
  EXPECT_TRUE(two == "{1: \"a\", 2: \"b\"}" || two == "{2: \"b\", 1: \"a\"}") << two;
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", HashMap<u64, u64>()), "{}");

  // Equal whatever the insertion order and the maps' keys.
  HashMap<u64, u64> a, b;
  for (u64 k = 0; k < 100; ++k) a.insert(k, k + 1);
  for (u64 k = 100; k-- > 0;) b.insert(k, k + 1);
  EXPECT_TRUE(a == b);
  b.insert(50, 0);
  EXPECT_FALSE(a == b);
  b.insert(50, 51);
  b.insert(100, 101);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == a.clone());
  HashMap<u64, u64> listed = {{1, 2}, {3, 4}};
  EXPECT_EQ(listed.len(), 2u);
  EXPECT_EQ(*listed.get(u64(3)), 4u);
}

// ----- element types that must not be moved as bytes ------------------------

std::string long_text(unsigned k) {
  // Short strings live inside the object (a byte copy would leave them
  // pointing at the old place), long ones on the heap.
  return k % 2 ? "k" + std::to_string(k)
               : "a much longer key that lives on the heap " + std::to_string(k);
}

TEST(HashMapOfStdTypes, GrowsAndRemovesLikeUnorderedMap) {
  static_assert(!nolm::core::mem::is_trivially_relocatable_v<
                nolm::std::collections::hash::map::Bucket<std::string, std::string>>);
  HashMap<std::string, std::string> m;
  std::unordered_map<std::string, std::string> ref;
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    const unsigned k = rng() % 3000;
    if (rng() % 3 != 0) {
      auto old = m.insert(long_text(k), long_text(k + i));
      ASSERT_EQ(old.is_some(), ref.count(long_text(k)) == 1);
      ref[long_text(k)] = long_text(k + i);
    } else {
      auto removed = m.remove(long_text(k));
      auto it = ref.find(long_text(k));
      ASSERT_EQ(removed.is_some(), it != ref.end());
      if (it != ref.end()) {
        ASSERT_EQ(*removed, it->second);
        ref.erase(it);
      }
    }
  }
  ASSERT_EQ(m.len(), ref.size());
  for (const auto& [k, v] : ref) {
    auto got = m.get(k);
    ASSERT_TRUE(got.is_some());
    ASSERT_EQ(*got, v);
  }
  m.shrink_to_fit();
  for (const auto& [k, v] : ref) ASSERT_EQ(*m.get(k), v);
}

TEST(HashMapOfSelfChecking, NoElementIsMovedAsBytesLostOrDestroyedTwice) {
  SelfChecking::reset();
  {
    HashMap<SelfChecking, SelfChecking> m;
    std::mt19937 rng(9);
    for (int i = 0; i < 5000; ++i) {
      const int k = int(rng() % 800);
      switch (rng() % 5) {
        case 0:
        case 1:
          m.insert(SelfChecking(k), SelfChecking(k * 2));
          break;
        case 2:
          m.remove(SelfChecking(k));
          break;
        case 3:
          m.entry(SelfChecking(k)).or_insert(SelfChecking(k * 2));
          break;
        default: {
          auto v = m.get(SelfChecking(k));
          if (v.is_some()) {
            ASSERT_EQ(v->value(), k * 2);
          }
        }
      }
    }
    m.retain([](const SelfChecking& k, SelfChecking&) { return k.value() % 3 != 0; });
    m.shrink_to_fit();
    HashMap<SelfChecking, SelfChecking> moved = std::move(m);
    {
      auto d = moved.drain();
      for (int i = 0; i < 20; ++i) d.next();
    }
    for (int i = 0; i < 300; ++i) moved.insert(SelfChecking(i), SelfChecking(i * 2));
    auto it = std::move(moved).into_iter();
    for (int i = 0; i < 100; ++i) {
      auto p = it.next();
      ASSERT_TRUE(p.is_some());
      EXPECT_EQ(p->second.value(), p->first.value() * 2);
    }
  }
  EXPECT_EQ(SelfChecking::faults(), 0);
  EXPECT_EQ(SelfChecking::live(), 0);
}

// ----- hashing keys -----------------------------------------------------------

TEST(HashMapHashing, EachMapHasItsOwnKeysAndTheirOwnOrder) {
  // Two maps of the same keys almost surely iterate in different orders,
  // since each RandomState steps the keys.
  auto order = [] {
    HashMap<u64, u64> m;
    for (u64 k = 0; k < 64; ++k) m.insert(k, k);
    std::vector<u64> out;
    for (const u64& k : m.keys()) out.push_back(k);
    return out;
  };
  const auto a = order();
  const auto b = order();
  EXPECT_NE(a, b);
  // The same hashing keys and insertions give the same order.
  HashMap<u64, u64> c = HashMap<u64, u64>::with_hasher(RandomState::with_keys(1, 2));
  HashMap<u64, u64> d = HashMap<u64, u64>::with_hasher(RandomState::with_keys(1, 2));
  for (u64 k = 0; k < 64; ++k) {
    c.insert(k, k);
    d.insert(k, k);
  }
  std::vector<u64> oc, od;
  for (const u64& k : c.keys()) oc.push_back(k);
  for (const u64& k : d.keys()) od.push_back(k);
  EXPECT_EQ(oc, od);
}

// The default keyed hash through `write`/`finish` only, so that a map with
// it hashes every key through the general stream rather than the one-shot
// forms.
struct StreamOnlySip {
  nolm::core::hash::SipHasher13 h;
  void write(const nolm::u8* p, usize n) { h.write(p, n); }
  u64 finish() const { return h.finish(); }
};
struct StreamOnlyState {
  RandomState keys;
  StreamOnlySip build_hasher() const { return {keys.build_hasher()}; }
};

// Maps hashing keys by the one-shot forms and by the stream, with the same
// keys and the same random operations, through growth, removals and
// rebuilds, hold the same pairs at the same places: they iterate in the
// same order with the same capacities.
TEST(HashMapHashing, OneShotKeyHashesPlaceKeysLikeTheStream) {
  std::mt19937_64 rng(21);
  for (int round = 0; round < 20; ++round) {
    const RandomState keys = RandomState::with_keys(rng(), rng());
    HashMap<u64, u64> fast = HashMap<u64, u64>::with_hasher(keys);
    HashMap<u64, u64, StreamOnlyState> stream =
        HashMap<u64, u64, StreamOnlyState>::with_hasher(StreamOnlyState{keys});
    HashMap<String, u64> fast_s = HashMap<String, u64>::with_hasher(keys);
    HashMap<String, u64, StreamOnlyState> stream_s =
        HashMap<String, u64, StreamOnlyState>::with_hasher(StreamOnlyState{keys});
    const u64 range = round % 2 == 0 ? 50 : 5000;
    for (int step = 0; step < 3000; ++step) {
      const u64 k = rng() % range;
      std::string text = std::to_string(k * 2654435761u);
      text.resize(k % 40, 'x');
      const Str ks(text.data(), text.size());
      if (rng() % 3 == 0) {
        ASSERT_EQ(fast.remove(k), stream.remove(k));
        ASSERT_EQ(fast_s.remove(ks), stream_s.remove(ks));
      } else {
        ASSERT_EQ(fast.insert(k, u64(step)), stream.insert(k, u64(step)));
        ASSERT_EQ(fast_s.insert(String::from(ks), u64(step)),
                  stream_s.insert(String::from(ks), u64(step)));
      }
      ASSERT_EQ(fast.get(k + 1).is_some(), stream.get(k + 1).is_some());
    }
    ASSERT_EQ(fast.capacity(), stream.capacity());
    ASSERT_EQ(fast_s.capacity(), stream_s.capacity());
    std::vector<std::pair<u64, u64>> a, b;
    for (auto [k, v] : fast) a.emplace_back(k, v);
    for (auto [k, v] : stream) b.emplace_back(k, v);
    ASSERT_EQ(a, b);
    std::vector<std::pair<std::string, u64>> sa, sb;
    for (auto [k, v] : fast_s) sa.emplace_back(std::string(k.as_str().ptr, k.as_str().len), v);
    for (auto [k, v] : stream_s) sb.emplace_back(std::string(k.as_str().ptr, k.as_str().len), v);
    ASSERT_EQ(sa, sb);
  }
}

// Counts the key comparisons lookups make.
struct CountedKey {
  u64 v;
  static inline u64 comparisons = 0;
  friend bool operator==(const CountedKey& a, const CountedKey& b) {
    ++comparisons;
    return a.v == b.v;
  }
};

// An unkeyed hash that is the key itself: keys that agree in their low
// bits all land in one probe sequence, and keys that agree in their top 7
// bits all match each other's control byte.
struct IdentityHasher {
  u64 h = 0;
  void write(const nolm::u8* p, usize n) {
    for (usize i = 0; i < n; ++i) h = (h << 8) | p[n - 1 - i];
  }
  void write_u64(u64 v) { h = v; }
  u64 finish() const { return h; }
};

}  // namespace

template <>
struct nolm::core::hash::Hash<CountedKey> {
  template <class H>
  static void hash(const CountedKey& k, H& h) {
    write_u64(h, k.v);
  }
};

namespace {

// Comparisons per successful lookup of `n` keys that collide under the
// identity hash (multiples of 2^32).
template <class S>
double comparisons_per_lookup(u64 n) {
  HashMap<CountedKey, u64, S> m;
  for (u64 i = 0; i < n; ++i) m.insert(CountedKey{i << 32}, i);
  CountedKey::comparisons = 0;
  for (u64 i = 0; i < n; ++i) EXPECT_EQ(*m.get(CountedKey{i << 32}), i);
  return double(CountedKey::comparisons) / double(n);
}

TEST(HashMapHashing, KeysCollidingUnderAnUnkeyedHashDoNotDegradeLookups) {
  using Identity = nolm::std::hash::BuildHasherDefault<IdentityHasher>;
  // The flood does what it is built for against the unkeyed hash...
  EXPECT_GT(comparisons_per_lookup<Identity>(4000), 100.0);
  // ...and nothing against the keyed one: about one comparison a lookup.
  EXPECT_LT(comparisons_per_lookup<RandomState>(200000), 1.1);
}

}  // namespace

#include "support/process.h"

namespace {

TEST(HashMapHashing, TwoProcessesIterateInDifferentOrdersAndStrLookupsDoNotAllocate) {
  const nolm_test::RunResult a = nolm_test::run_fixture("hash_order");
  const nolm_test::RunResult b = nolm_test::run_fixture("hash_order");
  ASSERT_TRUE(a.exited() && a.exit_code() == 0) << a.describe() << "\n" << a.err;
  ASSERT_TRUE(b.exited() && b.exit_code() == 0) << b.describe() << "\n" << b.err;
  const auto order = [](const std::string& out) { return out.substr(0, out.find('\n')); };
  const auto rest = [](const std::string& out) { return out.substr(out.find('\n') + 1); };
  // 32 keys: the same order in both by chance is about 1 in 32!/(collisions).
  EXPECT_NE(order(a.out), order(b.out));
  std::vector<std::string> ka, kb;
  for (const auto& [out, keys] : {std::pair{&a.out, &ka}, std::pair{&b.out, &kb}}) {
    std::string line = order(*out);
    for (size_t at = 0; at < line.size();) {
      size_t sp = line.find(' ', at);
      keys->push_back(line.substr(at, sp - at));
      at = sp + 1;
    }
    std::sort(keys->begin(), keys->end());
  }
  EXPECT_EQ(ka.size(), 32u);
  EXPECT_EQ(ka, kb);  // the same keys, just another order
  EXPECT_EQ(rest(a.out), "found 1000, allocations 0\n");
}

}  // namespace
