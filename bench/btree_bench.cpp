// The ordered map with 10^6 random 64-bit keys, beside ::std::map and (when
// available) absl::btree_map:
//
//   insert   build a map of the keys in random order (the release of the
//            map is not timed)
//   lookup   find every key, in another random order, in a built map
//   iterate  visit every pair of a built map in key order
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "alloc/src/collections/btree/map.h"
#include "support/ratio.h"

#if NOLM_BENCH_HAVE_ABSL
#include "absl/container/btree_map.h"
#endif

namespace {

using nolm::u64;
using nolm::alloc::collections::BTreeMap;

constexpr size_t kCount = 1'000'000;

const std::vector<u64>& keys() {
  static const std::vector<u64> k = [] {
    std::mt19937_64 rng(42);
    std::vector<u64> v(kCount);
    for (u64& x : v) x = rng();
    return v;
  }();
  return k;
}

// The same keys in another order, for lookups.
const std::vector<u64>& probes() {
  // Shuffling a copy leaves keys() untouched and makes the probes a permutation of it, so every
  // lookup hits. Probing in insertion order could follow the order in which nodes were allocated
  // and flatter the caches.
  static const std::vector<u64> p = [] {
    std::vector<u64> v = keys();
    std::shuffle(v.begin(), v.end(), std::mt19937_64(7));
    return v;
  }();
  return p;
}

// ----- insertion -------------------------------------------------------------

template <class Map, class Insert>
void insert_bench(benchmark::State& state, Insert insert) {
  // Fetching the keys here keeps their generation, which happens on the first call, out of the
  // timed loop.
  const auto& k = keys();
  for (auto _ : state) {
    // The map lives on the heap so that its destruction can be placed exactly, by the delete
    // inside the paused section; a local would be destroyed at the end of the loop body with the
    // clock running.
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
  insert_bench<BTreeMap<u64, u64>>(s, [](auto& m, u64 x) { m.insert(x, x); });
}
void insert_std(benchmark::State& s) {
  // insert_or_assign overwrites the value when a key repeats, whereas plain insert would keep the
  // old one.
  insert_bench<std::map<u64, u64>>(s, [](auto& m, u64 x) { m.insert_or_assign(x, x); });
}
#if NOLM_BENCH_HAVE_ABSL
void insert_absl(benchmark::State& s) {
  insert_bench<absl::btree_map<u64, u64>>(s, [](auto& m, u64 x) { m.insert_or_assign(x, x); });
}
#endif

// ----- lookup and iteration ----------------------------------------------------

template <class Map>
const Map& built() {
  // There is one map per Map type, built on first use and shared by the lookup and iteration cases
  // of that type. It is never deleted, so no time goes into tearing down a million entries at
  // exit.
  static const Map* m = [] {
    auto* out = new Map();
    for (u64 x : keys()) {
      // The requires test picks the insertion call at compile time: a map with insert_or_assign
      // uses it, and another type falls back to a two-argument insert. The branch not taken is
      // discarded, so it need not compile for that Map.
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
void lookup_bench(benchmark::State& state, Find find) {
  // Both the map and the probe order are made before the loop, so neither is timed.
  const Map& m = built<Map>();
  const auto& p = probes();
  for (auto _ : state) {
    u64 sum = 0;
    // Each key is stored as its own value, so the sum has to read the value found as well as
    // locate the key.
    for (u64 x : p) sum += find(m, x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void lookup_nolm(benchmark::State& s) {
  // The result is dereferenced without a check, which holds only because every probe is a key of
  // the map. The std::map and absl cases rely on the same rule when they use find without
  // comparing to end().
  lookup_bench<BTreeMap<u64, u64>>(s, [](const auto& m, u64 x) { return *m.get(x); });
}
void lookup_std(benchmark::State& s) {
  lookup_bench<std::map<u64, u64>>(s, [](const auto& m, u64 x) { return m.find(x)->second; });
}
#if NOLM_BENCH_HAVE_ABSL
void lookup_absl(benchmark::State& s) {
  lookup_bench<absl::btree_map<u64, u64>>(s,
                                          [](const auto& m, u64 x) { return m.find(x)->second; });
}
#endif

template <class Map>
void iterate_bench(benchmark::State& state) {
  const Map& m = built<Map>();
  for (auto _ : state) {
    u64 sum = 0;
    // Using both k and v makes the loop load the whole pair. Since each value equals its key, k ^
    // v is 0 and the sum ends at 0, but the compiler can't know that and drop the loads.
    for (const auto& [k, v] : m) sum += k ^ v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void iterate_nolm(benchmark::State& s) {
  iterate_bench<BTreeMap<u64, u64>>(s);
}
void iterate_std(benchmark::State& s) {
  iterate_bench<std::map<u64, u64>>(s);
}
#if NOLM_BENCH_HAVE_ABSL
void iterate_absl(benchmark::State& s) {
  iterate_bench<absl::btree_map<u64, u64>>(s);
}
#endif

// Cases that share a group name are compared with each other. The absl entries sit under the same
// condition as their functions, so a build without absl still has the other two.
[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("btree/insert_1e6_random_u64", "nolm", insert_nolm);
  nolm_bench::add("btree/insert_1e6_random_u64", "std::map", insert_std);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("btree/insert_1e6_random_u64", "absl::btree_map", insert_absl);
#endif
  nolm_bench::add("btree/lookup_1e6_random_u64", "nolm", lookup_nolm);
  nolm_bench::add("btree/lookup_1e6_random_u64", "std::map", lookup_std);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("btree/lookup_1e6_random_u64", "absl::btree_map", lookup_absl);
#endif
  nolm_bench::add("btree/iterate_1e6_u64", "nolm", iterate_nolm);
  nolm_bench::add("btree/iterate_1e6_u64", "std::map", iterate_std);
#if NOLM_BENCH_HAVE_ABSL
  nolm_bench::add("btree/iterate_1e6_u64", "absl::btree_map", iterate_absl);
#endif
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
