// The completed-once fast path beside a relaxed atomic load, and reading the
// monotonic clock through Instant beside clock_gettime.
//
// A completed `Once` is checked with one acquire load compared with zero,
// inlined at the caller; on x86-64 an acquire load is a plain load, so the
// check should cost what a relaxed load of an atomic word costs. Each
// iteration makes 1000 checks (atomic loads are not merged or hoisted by
// the compiler), so the loop overhead is spread out. pthread_once and
// std::call_once on completed flags are shown for information. A completed
// `OnceLock` is compared with a hand-written flag word followed by a plain
// value.
//
// The measured loops are a handful of bytes each, so their timing depends on
// where they fall relative to the processor's fetch blocks (a loop branch
// that straddles a 32-byte boundary can cost twice as much on some cores);
// every loop is therefore aligned to 64 bytes, making the comparisons about
// the code and not about its addresses.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("align-loops=64")
#endif

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "lang/prelude.h"
#include "std/src/sync/once.h"
#include "std/src/sync/once_lock.h"
#include "std/src/time.h"
#include "support/ratio.h"

namespace {

constexpr int kChecks = 1000;

nolm::std::sync::Once completed_once;
nolm::std::sync::OnceLock<int> completed_lock;
std::atomic<unsigned> flag_word{0};
pthread_once_t completed_pthread_once = PTHREAD_ONCE_INIT;
std::once_flag completed_std_flag;
int runs = 0;

void setup() {
  completed_once.call_once([] { ++runs; });
  completed_lock.get_or_init([] { return 1; });
  pthread_once(&completed_pthread_once, [] { ++runs; });
  std::call_once(completed_std_flag, [] { ++runs; });
}

void is_completed(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    int n = 0;
    for (int i = 0; i < kChecks; ++i) n += completed_once.is_completed();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}

void call_once_completed(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    for (int i = 0; i < kChecks; ++i) completed_once.call_once([] { ++runs; });
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}

void once_lock_get_or_init(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    int n = 0;
    for (int i = 0; i < kChecks; ++i) n += completed_lock.get_or_init([] { return 2; });
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}

void relaxed_load(benchmark::State& state) {
  for (auto _ : state) {
    int n = 0;
    for (int i = 0; i < kChecks; ++i) n += flag_word.load(std::memory_order_relaxed) == 0;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}

// A hand-written lazy value: a flag word, then the value.
std::atomic<unsigned> value_ready{0};
int plain_value = 1;
void flag_then_value(benchmark::State& state) {
  for (auto _ : state) {
    int n = 0;
    for (int i = 0; i < kChecks; ++i) {
      if (__builtin_expect(value_ready.load(std::memory_order_acquire) != 0, 0)) ++runs;
      n += plain_value;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}

void relaxed_load_branch(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kChecks; ++i) {
      if (__builtin_expect(flag_word.load(std::memory_order_relaxed) != 0, 0)) ++runs;
    }
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}

void pthread_once_completed(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    for (int i = 0; i < kChecks; ++i) pthread_once(&completed_pthread_once, [] { ++runs; });
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}

void std_call_once_completed(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    for (int i = 0; i < kChecks; ++i) std::call_once(completed_std_flag, [] { ++runs; });
  }
  state.SetItemsProcessed(state.iterations() * kChecks);
}

void instant_now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nolm::std::time::Instant::now());
}

void clock_gettime_monotonic(benchmark::State& state) {
  for (auto _ : state) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    benchmark::DoNotOptimize(t);
  }
}

const bool registered = [] {
  nolm_bench::add("once/completed_check", "nolm", &is_completed);
  nolm_bench::add("once/completed_check", "relaxed load", &relaxed_load);
  nolm_bench::add("once/call_once_completed", "nolm", &call_once_completed);
  nolm_bench::add("once/call_once_completed", "relaxed load", &relaxed_load_branch);
  nolm_bench::add("once/call_once_completed", "pthread_once", &pthread_once_completed);
  nolm_bench::add("once/call_once_completed", "std::call_once", &std_call_once_completed);
  nolm_bench::add("once/once_lock_get", "nolm", &once_lock_get_or_init);
  nolm_bench::add("once/once_lock_get", "flag load + value", &flag_then_value);
  nolm_bench::add("time/monotonic_now", "nolm", &instant_now);
  nolm_bench::add("time/monotonic_now", "clock_gettime", &clock_gettime_monotonic);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
