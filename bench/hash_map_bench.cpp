// The hash map with 10^6 entries beside std::unordered_map and (when
// available) absl::flat_hash_map, each with its own default hash:
//
//   insert       build a map of 10^6 random u64 keys (no reservation; the
//                release of the map is not timed)
//   lookup_hit   find every key, in another order, in a built map
//   lookup_miss  look up 10^6 keys that are not in the map
//   str_lookup   a map of 10^6 string keys searched by a borrowed string
//                (`Str` for nolm, std::string_view for the peers)
//   lookup_hit_mix_hasher  the hits again with nolm's map given a cheap
//                unkeyed multiply-mix hasher (defined here): the table
//                alone, without the cost of the keyed default hash
//   hash_u64_independent / hash_u64_chained  the hash of one u64 key alone,
//                over 1024 independent keys (throughput) and with each key
//                the previous hash (latency), per 1024 hashes
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "alloc/src/string.h"
#include "std/src/collections/hash/map.h"
#include "support/ratio.h"

#if NOLM_BENCH_HAVE_ABSL
#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#endif

namespace {

using nolm::u64;
using nolm::std::collections::HashMap;

constexpr size_t kCount = 1'000'000;

// The fixed seed gives every map the same keys in the same order, in every run. The table is built
// on first use, outside the timed loops.
const std::vector<u64>& keys() {
  static const std::vector<u64> k = [] {
    std::mt19937_64 rng(42);
    std::vector<u64> v(kCount);
    for (u64& x : v) x = rng();
    return v;
  }();
  return k;
}
const std::vector<u64>& probes() {
  static const std::vector<u64> p = [] {
    // Shuffling a copy keeps the set of keys and changes only the order, so every probe hits while
    // the lookups do not follow the order of insertion.
    std::vector<u64> v = keys();
    std::shuffle(v.begin(), v.end(), std::mt19937_64(7));
    return v;
  }();
  return p;
}
// Keys from another seed: absent from the built maps (a collision among
// 2^64 values is not a concern at this size).
const std::vector<u64>& misses() {
  static const std::vector<u64> m = [] {
    std::mt19937_64 rng(1234);
    std::vector<u64> v(kCount);
    for (u64& x : v) x = rng();
    return v;
  }();
  return m;
}

// ----- u64 keys -----------------------------------------------------------------

template <class Map, class Insert>
void insert_bench(benchmark::State& state, Insert insert) {
  const auto& k = keys();
  for (auto _ : state) {
    // On the heap so that the release can be placed between PauseTiming and ResumeTiming. A local
    // map would be destroyed at the end of the loop body, inside the timed part.
    auto* m = new Map();
    for (u64 x : k) insert(*m, x);
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void insert_nolm(benchmark::State& s) {
  insert_bench<HashMap<u64, u64>>(s, [](auto& m, u64 x) { m.insert(x, x); });
}
void insert_std(benchmark::State& s) {
  // insert_or_assign takes key and value as two arguments, like the nolm call, where insert would
  // need a pair.
  insert_bench<std::unordered_map<u64, u64>>(s, [](auto& m, u64 x) { m.insert_or_assign(x, x); });
}
#if NOLM_BENCH_HAVE_ABSL
void insert_absl(benchmark::State& s) {
  insert_bench<absl::flat_hash_map<u64, u64>>(s, [](auto& m, u64 x) { m.insert_or_assign(x, x); });
}
#endif

template <class Map>
const Map& built() {
  // One map for each map type, filled on first use and shared by the hit and miss cases. It is
  // never deleted, so no time goes into tearing it down at exit.
  static const Map* m = [] {
    auto* out = new Map();
    for (u64 x : keys()) {
      // Chosen at compile time: a map with insert_or_assign is filled through it, and otherwise
      // insert is taken to accept a key and a value.
      if constexpr (requires { out->insert_or_assign(x, x); }) {
        out->insert_or_assign(x, x);
      } else {
        out->insert(x, x);
      }
    }
    return out;
  }();
  return *m;
}

template <class Map, class Find>
void lookup_bench(benchmark::State& state, const std::vector<u64>& p, Find find) {
  // Fetched before the loop, so building the map is not timed.
  const Map& m = built<Map>();
  for (auto _ : state) {
    u64 sum = 0;
    // Summing the results keeps the searches from being removed as unused. As each key is its own
    // value, hits add up to the sum of the keys modulo 2^64, and misses add up to 0.
    for (u64 x : p) sum += find(m, x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * p.size()));
}

template <class Map>
u64 peer_find(const Map& m, u64 x) {
  // A single search serves both the test and the value. An absent key yields 0, so hits and misses
  // go through the same addition.
  auto it = m.find(x);
  return it == m.end() ? 0 : it->second;
}
u64 nolm_find(const HashMap<u64, u64>& m, u64 x) {
  // The result of get is tested before it is dereferenced, since a miss holds no value.
  auto v = m.get(x);
  return v.is_some() ? *v : 0;
}

// The keys and values alone take 16 bytes for each of the 10^6 entries, 16 MB in all, so visiting
// them in shuffled order also measures memory access.
void hit_nolm(benchmark::State& s) {
  lookup_bench<HashMap<u64, u64>>(s, probes(), nolm_find);
}
void hit_std(benchmark::State& s) {
  lookup_bench<std::unordered_map<u64, u64>>(s, probes(), peer_find<std::unordered_map<u64, u64>>);
}
void miss_nolm(benchmark::State& s) {
  lookup_bench<HashMap<u64, u64>>(s, misses(), nolm_find);
}
void miss_std(benchmark::State& s) {
  lookup_bench<std::unordered_map<u64, u64>>(s, misses(), peer_find<std::unordered_map<u64, u64>>);
}
#if NOLM_BENCH_HAVE_ABSL
void hit_absl(benchmark::State& s) {
  lookup_bench<absl::flat_hash_map<u64, u64>>(s, probes(),
                                              peer_find<absl::flat_hash_map<u64, u64>>);
}
void miss_absl(benchmark::State& s) {
  lookup_bench<absl::flat_hash_map<u64, u64>>(s, misses(),
                                              peer_find<absl::flat_hash_map<u64, u64>>);
}
#endif

// A cheap unkeyed hasher for one integer: a 128-bit multiply folded.
struct MixHasher {
  // Starts at 0 in every new hasher, so equal keys give equal hashes without any seed.
  u64 h = 0;
  // Takes one byte per step: shift the state by 8, put the byte into the low bits, multiply. From
  // h = 0 the byte 1 gives (0 << 8 | 1) times the constant, which is the constant itself; an empty
  // range leaves h unchanged.
  void write(const nolm::u8* p, nolm::usize n) {
    for (nolm::usize i = 0; i < n; ++i) h = (h << 8 | p[i]) * 0x100000001b3ull;
  }
  // Only combines the key with the state; for a single key h is then the key itself, and all the
  // mixing is left to finish.
  void write_u64(u64 v) { h ^= v; }
  // The low bits of a product depend only on the low bits of its factors, so the high half is
  // folded in to let the upper key bits reach them. The xor before the multiplication keeps key 0
  // from hashing to 0.
  u64 finish() const {
    unsigned __int128 m = (unsigned __int128)(h ^ 0x9e3779b97f4a7c15ull) * 0xd6e8feb86659fd93ull;
    return u64(m) ^ u64(m >> 64);
  }
};
using MixMap = HashMap<u64, u64, nolm::std::hash::BuildHasherDefault<MixHasher>>;
void hit_mix(benchmark::State& s) {
  // nolm_find accepts only the map with the default hasher, so the same lookup is repeated here
  // for MixMap, which also gets its own built map.
  lookup_bench<MixMap>(s, probes(), [](const MixMap& m, u64 x) {
    auto v = m.get(x);
    return v.is_some() ? *v : u64(0);
  });
}

// ----- the hash of one u64 key ----------------------------------------------------

constexpr size_t kHashes = 1024;

template <class Hash>
void hash_independent(benchmark::State& state, Hash hash) {
  const auto& k = keys();
  for (auto _ : state) {
    u64 sum = 0;
    // Each input comes from the table and not from an earlier result, so the processor can overlap
    // several hashes. The first 1024 keys take only 8 KiB.
    for (size_t i = 0; i < kHashes; ++i) sum += hash(k[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kHashes));
}
template <class Hash>
void hash_chained(benchmark::State& state, Hash hash) {
  u64 x = keys()[0];
  for (auto _ : state) {
    // Each call needs the result of the one before, so the hashes cannot overlap. x is not reset
    // between iterations, and the chain runs on through the whole measurement.
    for (size_t i = 0; i < kHashes; ++i) x = hash(x);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kHashes));
}
const nolm::std::hash::RandomState& sip_state() {
  // Created once and shared by both hash cases, so they use the same state and making it is not
  // part of the timed loops.
  static const nolm::std::hash::RandomState s = nolm::std::hash::RandomState::new_();
  return s;
}
void hash_indep_nolm(benchmark::State& s) {
  const auto& st = sip_state();
  hash_independent(s, [&](u64 x) { return nolm::core::hash::hash_one(st, x); });
}
void hash_chain_nolm(benchmark::State& s) {
  const auto& st = sip_state();
  hash_chained(s, [&](u64 x) { return nolm::core::hash::hash_one(st, x); });
}
#if NOLM_BENCH_HAVE_ABSL
void hash_indep_absl(benchmark::State& s) {
  // The result is converted to u64 so that it can be summed here and fed back as the next key in
  // the chained case.
  hash_independent(s, [](u64 x) { return u64(absl::Hash<u64>()(x)); });
}
void hash_chain_absl(benchmark::State& s) {
  hash_chained(s, [](u64 x) { return u64(absl::Hash<u64>()(x)); });
}
#endif

// ----- string keys searched by a borrowed string ----------------------------------

const std::vector<std::string>& words() {
  static const std::vector<std::string> w = [] {
    std::mt19937_64 rng(99);
    std::vector<std::string> v;
    v.reserve(kCount);
    // The number has at most 11 digits, so a key has at most 4 + 11 = 15 characters, which
    // libstdc++ still stores inline. Among 10^6 draws from 10^11 values about five pairs are
    // expected to be equal, so a map can hold slightly fewer than 10^6 entries.
    for (size_t i = 0; i < kCount; ++i)
      v.push_back("key-" + std::to_string(rng() % 100000000000ull));
    return v;
  }();
  return w;
}
const std::vector<std::string>& word_probes() {
  static const std::vector<std::string> p = [] {
    // The probes are separate copies of the keys, so a match has to be found by comparing text and
    // not by a shared address.
    std::vector<std::string> v = words();
    std::shuffle(v.begin(), v.end(), std::mt19937_64(8));
    return v;
  }();
  return p;
}

void str_nolm(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static pointer keeps the map from being rebuilt each time.
  static const HashMap<nolm::String, u64>* m = [] {
    auto* out = new HashMap<nolm::String, u64>();
    // The value of each key is its position in words().
    u64 i = 0;
    for (const auto& w : words())
      out->insert(nolm::String::from(nolm::Str(w.data(), w.size())), i++);
    return out;
  }();
  const auto& p = word_probes();
  for (auto _ : state) {
    u64 sum = 0;
    for (const auto& w : p) {
      // The probe is passed as pointer and length, so no owned string is built for a lookup.
      auto v = m->get(nolm::Str(w.data(), w.size()));
      sum += v.is_some() ? *v : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * p.size()));
}

// The marker is_transparent, together with the std::equal_to<> given to the map, lets find take a
// string_view. Without either one the lookup would need a std::string. Stored strings convert to
// string_view here, so key and probe are hashed alike.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
void str_std(benchmark::State& state) {
  static const auto* m = [] {
    auto* out = new std::unordered_map<std::string, u64, StringHash, std::equal_to<>>();
    u64 i = 0;
    // For a repeated word insert_or_assign keeps the later position.
    for (const auto& w : words()) out->insert_or_assign(w, i++);
    return out;
  }();
  const auto& p = word_probes();
  for (auto _ : state) {
    u64 sum = 0;
    for (const auto& w : p) {
      // The view is made from the probe without copying its characters, so the figure covers
      // hashing and search only.
      auto it = m->find(std::string_view(w));
      sum += it == m->end() ? 0 : it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * p.size()));
}
#if NOLM_BENCH_HAVE_ABSL
void str_absl(benchmark::State& state) {
  static const auto* m = [] {
    // No hasher is named: the defaults of flat_hash_map for string keys already accept string
    // views.
    auto* out = new absl::flat_hash_map<std::string, u64>();
    u64 i = 0;
    for (const auto& w : words()) out->insert_or_assign(w, i++);
    return out;
  }();
  const auto& p = word_probes();
  for (auto _ : state) {
    u64 sum = 0;
    for (const auto& w : p) {
      auto it = m->find(absl::string_view(w.data(), w.size()));  // heterogeneous lookup
      sum += it == m->end() ? 0 : it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * p.size()));
}
#endif

// The absl cases are registered under the same condition that compiles them, so without the
// library each group simply has fewer members.
[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("hash_map/insert_1e6_random_u64", "nolm", insert_nolm);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("hash_map/insert_1e6_random_u64", "absl::flat_hash_map", insert_absl);
#endif
  nolm_bench::add("hash_map/insert_1e6_random_u64", "std::unordered_map", insert_std);
  nolm_bench::add("hash_map/lookup_hit_1e6_u64", "nolm", hit_nolm);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("hash_map/lookup_hit_1e6_u64", "absl::flat_hash_map", hit_absl);
#endif
  nolm_bench::add("hash_map/lookup_hit_1e6_u64", "std::unordered_map", hit_std);
  nolm_bench::add("hash_map/lookup_miss_1e6_u64", "nolm", miss_nolm);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("hash_map/lookup_miss_1e6_u64", "absl::flat_hash_map", miss_absl);
#endif
  nolm_bench::add("hash_map/lookup_miss_1e6_u64", "std::unordered_map", miss_std);
  nolm_bench::add("hash_map/lookup_hit_mix_hasher_1e6_u64", "nolm", hit_mix);
#if NOLM_BENCH_HAVE_ABSL
  // The ordinary hit case is registered a second time, with absl's own default hash, to give the
  // mix hasher a peer within its group.
  nolm_bench::add("hash_map/lookup_hit_mix_hasher_1e6_u64", "absl::flat_hash_map", hit_absl);
#endif
  nolm_bench::add("hash_map/hash_u64_independent_1024", "nolm", hash_indep_nolm);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("hash_map/hash_u64_independent_1024", "absl::Hash", hash_indep_absl);
#endif
  nolm_bench::add("hash_map/hash_u64_chained_1024", "nolm", hash_chain_nolm);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("hash_map/hash_u64_chained_1024", "absl::Hash", hash_chain_absl);
#endif
  nolm_bench::add("hash_map/str_lookup_1e6_string", "nolm", str_nolm);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("hash_map/str_lookup_1e6_string", "absl::flat_hash_map", str_absl);
#endif
  nolm_bench::add("hash_map/str_lookup_1e6_string", "std::unordered_map", str_std);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
