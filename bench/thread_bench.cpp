// Spawning and joining a thread that does nothing, beside std::thread and
// a bare pthread_create/pthread_join.
//
//   thread/spawn_join   one spawn followed by its join per iteration
//   thread/scope_one    a scope with one thread in it (nolm only beside the
//                       std::thread form of the same: spawn, join)
//
// The cost is spread over both threads (the new thread sets up its handle,
// its alternate signal stack and its result), so the figures are the CPU
// time of the whole process per iteration; the wall time in the table
// includes the scheduler's latency on top. A spawned thread of this library
// gets a 2 MiB stack by default and a std::thread the C library's default
// (8 MiB); both come from the C library's cache of stacks after the first
// iterations, so the size does not show.
#include <pthread.h>

#include <thread>

#include "lang/prelude.h"
#include "std/src/thread/builder.h"
#include "std/src/thread/scoped.h"
#include "support/ratio.h"

namespace {

namespace thread = nolm::std::thread;

void nolm_spawn_join(benchmark::State& state) {
  for (auto _ : state) {
    auto r = thread::spawn([] {}).join();
    benchmark::DoNotOptimize(r.is_ok());
  }
}

void std_thread_spawn_join(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] {});
    t.join();
  }
}

void pthread_spawn_join(benchmark::State& state) {
  for (auto _ : state) {
    pthread_t t;
    pthread_create(
        &t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_join(t, nullptr);
  }
}

void nolm_scope_one(benchmark::State& state) {
  for (auto _ : state) {
    thread::scope([](thread::Scope& s) { s.spawn([] {}); });
  }
}

const bool registered = [] {
  nolm_bench::add("thread/spawn_join", "nolm", &nolm_spawn_join)->MeasureProcessCPUTime();
  nolm_bench::add("thread/spawn_join", "std::thread", &std_thread_spawn_join)
      ->MeasureProcessCPUTime();
  nolm_bench::add("thread/spawn_join", "pthread", &pthread_spawn_join)->MeasureProcessCPUTime();
  nolm_bench::add("thread/scope_one", "nolm", &nolm_scope_one)->MeasureProcessCPUTime();
  nolm_bench::add("thread/scope_one", "std::thread", &std_thread_spawn_join)
      ->MeasureProcessCPUTime();
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
