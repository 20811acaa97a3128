// The max-heap beside std::priority_queue with 10^6 random u64:
//
//   push_pop  push them one by one, then pop them all
//   from_vec  build a heap from a vector of them at once (linear time;
//             std::make_heap for the peer), then pop them all
#include <algorithm>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "alloc/src/collections/binary_heap.h"
#include "support/ratio.h"

namespace {

using nolm::u64;
using nolm::alloc::collections::BinaryHeap;

constexpr size_t kCount = 1'000'000;

// The vector is generated on the first call and shared afterwards. The fixed seed gives both heaps
// the same values in the same order, so a difference in time can't come from the input.
const std::vector<u64>& values() {
  static const std::vector<u64> v = [] {
    std::mt19937_64 rng(42);
    std::vector<u64> out(kCount);
    for (u64& x : out) x = rng();
    return out;
  }();
  return v;
}

void push_pop_nolm(benchmark::State& state) {
  for (auto _ : state) {
    BinaryHeap<u64> h;
    for (u64 x : values()) h.push(x);
    // Adding up the popped values gives the pops a result that has to be computed; the unsigned
    // sum may wrap, which does no harm.
    u64 sum = 0;
    while (auto x = h.pop()) sum += *x;
    benchmark::DoNotOptimize(sum);
  }
  // One item is one element's whole trip, its push and its pop together.
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
void push_pop_std(benchmark::State& state) {
  for (auto _ : state) {
    std::priority_queue<u64> h;
    for (u64 x : values()) h.push(x);
    u64 sum = 0;
    while (!h.empty()) {
      sum += h.top();
      h.pop();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void from_vec_nolm(benchmark::State& state) {
  for (auto _ : state) {
    // Building the heap consumes its vector, so each iteration needs a fresh copy, made while the
    // clock is stopped.
    state.PauseTiming();
    nolm::Vec<u64> v = nolm::Vec<u64>::with_capacity(kCount);
    for (u64 x : values()) v.push(x);
    state.ResumeTiming();
    auto h = BinaryHeap<u64>::from(std::move(v));
    u64 sum = 0;
    while (auto x = h.pop()) sum += *x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
void from_vec_std(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<u64> v = values();
    state.ResumeTiming();
    // The constructor that adopts a container takes the comparator first, hence the explicit
    // std::less. It moves the vector in and runs std::make_heap over it.
    std::priority_queue<u64> h(std::less<u64>(), std::move(v));
    u64 sum = 0;
    while (!h.empty()) {
      sum += h.top();
      h.pop();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

// The initializer runs before main, so the cases are registered by the time the harness starts.
// Nothing reads the variable itself.
[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("binary_heap/push_pop_1e6_random_u64", "nolm", push_pop_nolm);
  nolm_bench::add("binary_heap/push_pop_1e6_random_u64", "std::priority_queue", push_pop_std);
  nolm_bench::add("binary_heap/from_vec_pop_1e6_random_u64", "nolm", from_vec_nolm);
  nolm_bench::add("binary_heap/from_vec_pop_1e6_random_u64", "std::priority_queue", from_vec_std);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
