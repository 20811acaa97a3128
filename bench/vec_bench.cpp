// Growing a vector one element at a time: 10^6 pushes of u64 into an empty
// nolm Vec<u64> and into an empty std::vector<u64>, neither reserved, so the
// figures include every step of the growth policy and the release.
//
// The two grow differently: Vec reallocates its block in place
// (`__nolm_realloc`, which glibc serves for large blocks by moving the
// mapping), while std::vector allocates a new block, copies and frees the
// old one. With glibc's defaults the large blocks are fresh mappings, so
// std::vector also pays a page fault for every page of every new block.
// The second comparison runs after raising glibc's mmap and trim thresholds
// (M_MMAP_THRESHOLD, M_TRIM_THRESHOLD), so both work on pages the heap has
// kept, which leaves the growth policy and the copying. It is registered
// last because the setting stays for the rest of the process.
#include <malloc.h>

#include <cstdint>
#include <string>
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

// Short strings of up to 7 characters, made once, copied into the vectors.
const std::vector<std::string>& short_strings() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    for (u64 i = 0; i < kCount; ++i) w.push_back(std::to_string(i % 9'999'999));
    return w;
  }();
  return words;
}

void push_strings_nolm(benchmark::State& state) {
  const auto& words = short_strings();
  for (auto _ : state) {
    nolm::alloc::vec::Vec<std::string> v;
    for (const auto& w : words) v.push(w);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

void push_strings_std(benchmark::State& state) {
  const auto& words = short_strings();
  for (auto _ : state) {
    std::vector<std::string> v;
    for (const auto& w : words) v.push_back(w);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

// Keeps every block up to 64 MiB on the heap and the freed top of the heap
// mapped, for the rest of the process.
void keep_heap_pages() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void push_nolm_kept_heap(benchmark::State& state) {
  keep_heap_pages();
  push_nolm(state);
}

void push_std_kept_heap(benchmark::State& state) {
  keep_heap_pages();
  push_std(state);
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("vec/push_1e6_u64", "nolm", push_nolm);
  nolm_bench::add("vec/push_1e6_u64", "std::vector", push_std);
  nolm_bench::add("vec/push_1e6_short_std_string", "nolm", push_strings_nolm);
  nolm_bench::add("vec/push_1e6_short_std_string", "std::vector", push_strings_std);
  nolm_bench::add("vec/push_1e6_u64_kept_heap", "nolm", push_nolm_kept_heap);
  nolm_bench::add("vec/push_1e6_u64_kept_heap", "std::vector", push_std_kept_heap);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
