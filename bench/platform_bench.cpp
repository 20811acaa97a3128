// Platform support beside its peers: a CPU feature query after the first
// beside the compiler's __builtin_cpu_supports, hash-map keys beside one
// getrandom system call of 16 bytes, and available_parallelism beside
// sysconf(_SC_NPROCESSORS_ONLN).
//
// A feature query is a load and a bit test, so each iteration makes 1000 of
// them; a compiler barrier after each query keeps both sides reloading their
// word (the compiler's feature word is a plain global it could otherwise
// hoist out of the loop). available_parallelism reads the control-group
// files on every call and is expected to cost far more than sysconf; its
// figure is there to be seen, not to be matched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("align-loops=64")
#endif

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "std/src/sys/random/linux.h"
#include "std/src/thread/available_parallelism.h"
#include "std_detect/src/detect/mod.h"
#include "support/ratio.h"

namespace {

constexpr int kQueries = 1000;

void feature_nolm(benchmark::State& state) {
  (void)NOLM_IS_X86_FEATURE_DETECTED("avx2");  // the first query detects
  for (auto _ : state) {
    int n = 0;
    for (int i = 0; i < kQueries; ++i) {
      n += NOLM_IS_X86_FEATURE_DETECTED("avx2");
      asm volatile("" ::: "memory");
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void feature_builtin(benchmark::State& state) {
  __builtin_cpu_init();
  for (auto _ : state) {
    int n = 0;
    for (int i = 0; i < kQueries; ++i) {
      n += __builtin_cpu_supports("avx2") != 0;
      asm volatile("" ::: "memory");
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void keys_nolm(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nolm::std::sys::random::hashmap_random_keys());
}

void keys_syscall(benchmark::State& state) {
  for (auto _ : state) {
    unsigned char buf[16];
    long r = syscall(SYS_getrandom, buf, sizeof buf, GRND_INSECURE);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(buf);
  }
}

void parallelism_nolm(benchmark::State& state) {
  for (auto _ : state) {
    auto n = nolm::std::thread::available_parallelism();
    benchmark::DoNotOptimize(n.is_ok());
  }
}

void parallelism_sysconf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sysconf(_SC_NPROCESSORS_ONLN));
}

const bool registered = [] {
  nolm_bench::add("detect/feature_query", "nolm", &feature_nolm);
  nolm_bench::add("detect/feature_query", "__builtin_cpu_supports", &feature_builtin);
  nolm_bench::add("random/hashmap_keys", "nolm", &keys_nolm);
  nolm_bench::add("random/hashmap_keys", "getrandom syscall", &keys_syscall);
  nolm_bench::add("thread/available_parallelism", "nolm", &parallelism_nolm);
  nolm_bench::add("thread/available_parallelism", "sysconf", &parallelism_sysconf);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
