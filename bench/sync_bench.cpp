// Locks beside the C library's and the C++ standard library's.
//
//   sync/mutex_uncontended     lock, increment, unlock on one thread
//   sync/mutex_contended_4|8   4 or 8 threads each incrementing one shared
//                              counter under the lock 20 000 times
//   sync/rwlock_8r1w           8 readers each taking the read lock 20 000
//                              times while one writer keeps writing
//
// The threaded cases run a crew of threads that live for the whole
// benchmark; one iteration is one batch of work for all of them. The
// benchmark's own thread spins (it never sleeps) until the batch is done,
// so its CPU time, which the ratio lines compare, is the batch's elapsed
// time: a smaller figure is a higher throughput. The writer of the
// reader-writer case pauses between its writes, the same for every lock, so
// that a lock preferring writers (ours) and one preferring readers (the C
// library's) both keep making progress on both sides.
#include <pthread.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/sync/poison/mutex.h"
#include "std/src/sync/poison/rwlock.h"
#include "support/crew.h"
#include "support/ratio.h"

namespace {

using nolm::u64;
using nolm_bench::Crew;

constexpr int kIncrements = 20000;
constexpr int kReads = 20000;

// The three mutexes behind one interface: a counter guarded by each.
struct alignas(128) NolmCounter {
  nolm::std::sync::Mutex<u64> m{0};
  void add() { *m.lock().unwrap() += 1; }
  u64 get() { return *m.lock().unwrap(); }
};
struct alignas(128) PthreadCounter {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  u64 value = 0;
  void add() {
    pthread_mutex_lock(&m);
    value += 1;
    pthread_mutex_unlock(&m);
  }
  u64 get() { return value; }
};
struct alignas(128) StdCounter {
  std::mutex m;
  u64 value = 0;
  void add() {
    std::lock_guard<std::mutex> g(m);
    value += 1;
  }
  u64 get() { return value; }
};

template <class Counter>
void mutex_uncontended(benchmark::State& state) {
  Counter c;
  for (auto _ : state) {
    c.add();
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(c.get());
}

template <class Counter, int Threads>
void mutex_contended(benchmark::State& state) {
  // Padding after the lock keeps everything else off its cache lines.
  struct alignas(128) {
    Counter c;
  } padded;
  Counter& c = padded.c;
  Crew crew(Threads, [&](int) {
    for (int i = 0; i < kIncrements; ++i) c.add();
  });
  for (auto _ : state) crew.run_batch();
  if (c.get() != u64(state.iterations()) * Threads * kIncrements)
    state.SkipWithError("lost update");
  state.SetItemsProcessed(state.iterations() * Threads * kIncrements);
}

// The three reader-writer locks: readers sum a small record, the writer
// rewrites it.
struct Record {
  u64 a = 0, b = 0;
};
struct alignas(128) NolmRw {
  nolm::std::sync::RwLock<Record> l;
  u64 read() {
    auto g = l.read().unwrap();
    return g->a + g->b;
  }
  void write() {
    auto g = l.write().unwrap();
    g->a += 1;
    g->b += 1;
  }
};
struct alignas(128) PthreadRw {
  pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
  Record r;
  u64 read() {
    pthread_rwlock_rdlock(&l);
    u64 v = r.a + r.b;
    pthread_rwlock_unlock(&l);
    return v;
  }
  void write() {
    pthread_rwlock_wrlock(&l);
    r.a += 1;
    r.b += 1;
    pthread_rwlock_unlock(&l);
  }
};
struct alignas(128) StdRw {
  std::shared_mutex l;
  Record r;
  u64 read() {
    std::shared_lock<std::shared_mutex> g(l);
    return r.a + r.b;
  }
  void write() {
    std::unique_lock<std::shared_mutex> g(l);
    r.a += 1;
    r.b += 1;
  }
};

template <class Rw>
void rwlock_8r1w(benchmark::State& state) {
  constexpr int kReaders = 8;
  Rw rw;
  alignas(128) std::atomic<int> readers_left{0};
  alignas(128) std::atomic<u64> sink{0};
  // Member kReaders is the writer: it writes, pauses, and repeats until the
  // readers of the batch are done.
  Crew crew(kReaders + 1, [&](int index) {
    if (index == kReaders) {
      while (readers_left.load(std::memory_order_acquire) != 0) {
        rw.write();
        for (int i = 0; i < 200; ++i) __builtin_ia32_pause();
      }
      return;
    }
    u64 sum = 0;
    for (int i = 0; i < kReads; ++i) sum += rw.read();
    sink.fetch_add(sum, std::memory_order_relaxed);
    readers_left.fetch_sub(1, std::memory_order_release);
  });
  for (auto _ : state) {
    readers_left.store(kReaders);
    crew.run_batch();
  }
  benchmark::DoNotOptimize(sink.load());
  state.SetItemsProcessed(state.iterations() * kReaders * kReads);
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("sync/mutex_uncontended", "nolm", mutex_uncontended<NolmCounter>);
  nolm_bench::add("sync/mutex_uncontended", "pthread_mutex_t", mutex_uncontended<PthreadCounter>);
  nolm_bench::add("sync/mutex_uncontended", "std::mutex", mutex_uncontended<StdCounter>);
  nolm_bench::add("sync/mutex_contended_4", "nolm", mutex_contended<NolmCounter, 4>);
  nolm_bench::add("sync/mutex_contended_4", "pthread_mutex_t", mutex_contended<PthreadCounter, 4>);
  nolm_bench::add("sync/mutex_contended_4", "std::mutex", mutex_contended<StdCounter, 4>);
  nolm_bench::add("sync/mutex_contended_8", "nolm", mutex_contended<NolmCounter, 8>);
  nolm_bench::add("sync/mutex_contended_8", "pthread_mutex_t", mutex_contended<PthreadCounter, 8>);
  nolm_bench::add("sync/mutex_contended_8", "std::mutex", mutex_contended<StdCounter, 8>);
  nolm_bench::add("sync/rwlock_8r1w", "nolm", rwlock_8r1w<NolmRw>);
  nolm_bench::add("sync/rwlock_8r1w", "pthread_rwlock_t", rwlock_8r1w<PthreadRw>);
  nolm_bench::add("sync/rwlock_8r1w", "std::shared_mutex", rwlock_8r1w<StdRw>);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
