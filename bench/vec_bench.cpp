// Growing a vector one element at a time: 10^6 pushes of u64 into an empty
// nolm Vec<u64> and into an empty std::vector<u64>, neither reserved, so the
// figures include every reallocation of the growth policy and the release.
#include <cstdint>
#include <vector>

#include "alloc/src/vec/vec.h"
#include "lang/prelude.h"
#include "support/ratio.h"

namespace {

using nolm::u64;

constexpr u64 kCount = 1'000'000;

void push_nolm(benchmark::State& state) {
  for (auto _ : state) {
    nolm::alloc::vec::Vec<u64> v;
    for (u64 i = 0; i < kCount; ++i) v.push(i);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

void push_std(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<u64> v;
    for (u64 i = 0; i < kCount; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("vec/push_1e6_u64", "nolm", push_nolm);
  nolm_bench::add("vec/push_1e6_u64", "std::vector", push_std);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
