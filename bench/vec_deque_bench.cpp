// The ring-buffer deque beside std::deque, 10^6 u64 elements per run:
//
//   queue      push_back 10^6, then pop_front them all
//   stack_front push_front 10^6, then pop_front them all
//   both_ends  10^6 steps that push at one end and pop at the other, on a
//              deque that holds 1000 elements throughout
#include <cstdint>
#include <deque>

#include "alloc/src/collections/vec_deque.h"
#include "support/ratio.h"

namespace {

using nolm::u64;
using nolm::alloc::collections::VecDeque;

// Both adapters expose the same four value-returning operations, so each templated workload runs
// identical code on either deque. Every iteration builds a fresh deque with no reservation, which
// puts growth and destruction inside the timed loop. Popped values feed a sum handed to
// DoNotOptimize, so the pops have an observable result. The initializer at the end registers each
// workload once per adapter.
constexpr u64 kCount = 1'000'000;

// Adapters so one body times both.
struct Nolm {
  // The pops dereference the result directly, so the deque must not be empty; the workloads never
  // pop more than they have pushed.
  VecDeque<u64> d;
  void push_back(u64 x) { d.push_back(x); }
  void push_front(u64 x) { d.push_front(x); }
  u64 pop_front() { return *d.pop_front(); }
  u64 pop_back() { return *d.pop_back(); }
};
struct Std {
  std::deque<u64> d;
  void push_back(u64 x) { d.push_back(x); }
  void push_front(u64 x) { d.push_front(x); }
  u64 pop_front() {
    // The value is copied out first because std::deque's pop returns nothing and destroys the
    // element.
    u64 x = d.front();
    d.pop_front();
    return x;
  }
  u64 pop_back() {
    u64 x = d.back();
    d.pop_back();
    return x;
  }
};

template <class D>
void queue(benchmark::State& state) {
  for (auto _ : state) {
    D d;
    for (u64 i = 0; i < kCount; ++i) d.push_back(i);
    u64 sum = 0;
    for (u64 i = 0; i < kCount; ++i) sum += d.pop_front();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
template <class D>
void stack_front(benchmark::State& state) {
  for (auto _ : state) {
    D d;
    for (u64 i = 0; i < kCount; ++i) d.push_front(i);
    u64 sum = 0;
    for (u64 i = 0; i < kCount; ++i) sum += d.pop_front();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}
template <class D>
void both_ends(benchmark::State& state) {
  for (auto _ : state) {
    D d;
    for (u64 i = 0; i < 1000; ++i) d.push_back(i);
    u64 sum = 0;
    for (u64 i = 0; i < kCount; ++i) {
      // Pushing before popping makes the size go 1000, 1001, 1000. Step 0 appends 0 and removes
      // the front 0; step 1 prepends 1 and removes the 0 just appended.
      if (i & 1) {
        d.push_front(i);
        sum += d.pop_back();
      } else {
        d.push_back(i);
        sum += d.pop_front();
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  // One item is a push and pop pair; the 1000 initial pushes are timed but not counted.
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("vec_deque/queue_1e6_u64", "nolm", queue<Nolm>);
  nolm_bench::add("vec_deque/queue_1e6_u64", "std::deque", queue<Std>);
  nolm_bench::add("vec_deque/stack_front_1e6_u64", "nolm", stack_front<Nolm>);
  nolm_bench::add("vec_deque/stack_front_1e6_u64", "std::deque", stack_front<Std>);
  nolm_bench::add("vec_deque/both_ends_1e6_u64", "nolm", both_ends<Nolm>);
  nolm_bench::add("vec_deque/both_ends_1e6_u64", "std::deque", both_ends<Std>);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
