// Channels beside a queue built from ::std::mutex and
// ::std::condition_variable.
//
//   channel/pingpong_unbounded    two threads pass 100 000 messages back and
//                                 forth (50 000 round trips) over two
//                                 unbounded channels
//   channel/pingpong_rendezvous   the same over two sync_channel(0)
//   channel/fan_in_4              4 producers send 25 000 messages each to
//                                 one consumer over one unbounded channel
//
// The peer in every group is the same mutex + condition variable queue.
// The threads live for the whole benchmark; one iteration is one batch of
// work for all of them. The benchmark's own thread spins (it never sleeps)
// until the batch is done, so its CPU time, which the ratio lines compare,
// is the batch's elapsed time.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/sync/mpsc/channel.h"
#include "support/crew.h"
#include "support/ratio.h"

namespace {

namespace mpsc = nolm::std::sync::mpsc;
using nolm::u64;
using nolm_bench::Crew;

constexpr u64 kMessages = 100000;
constexpr int kProducers = 4;

// The peer: an unbounded queue under one mutex, receivers waiting on a
// condition variable.
class StdQueue {
 public:
  void send(u64 v) {
    {
      std::lock_guard<std::mutex> g(m_);
      q_.push_back(v);
    }
    cv_.notify_one();
  }
  u64 recv() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return !q_.empty(); });
    u64 v = q_.front();
    q_.pop_front();
    return v;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<u64> q_;
};

// Ping-pong over a pair of channels made by `make`.
template <class Make>
void bm_pingpong(benchmark::State& state, Make make) {
  // Named members rather than structured bindings: lambdas capture them.
  auto ping = make();
  auto pong = make();
  auto& tx1 = ping.first;
  auto& rx1 = ping.second;
  auto& tx2 = pong.first;
  auto& rx2 = pong.second;
  Crew crew(2, [&](int index) {
    if (index == 0) {
      for (u64 i = 0; i < kMessages / 2; ++i) {
        (void)tx1.send(i);
        benchmark::DoNotOptimize(rx2.recv().is_ok());
      }
    } else {
      for (u64 i = 0; i < kMessages / 2; ++i) {
        auto v = rx1.recv();
        (void)tx2.send(v.is_ok() ? v.value() : 0);
      }
    }
  });
  for (auto _ : state) crew.run_batch();
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void bm_pingpong_unbounded(benchmark::State& state) {
  bm_pingpong(state, [] { return mpsc::channel<u64>(); });
}
void bm_pingpong_rendezvous(benchmark::State& state) {
  bm_pingpong(state, [] { return mpsc::sync_channel<u64>(0); });
}

void bm_pingpong_std(benchmark::State& state) {
  StdQueue q1, q2;
  Crew crew(2, [&](int index) {
    if (index == 0) {
      for (u64 i = 0; i < kMessages / 2; ++i) {
        q1.send(i);
        benchmark::DoNotOptimize(q2.recv());
      }
    } else {
      for (u64 i = 0; i < kMessages / 2; ++i) q2.send(q1.recv());
    }
  });
  for (auto _ : state) crew.run_batch();
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void bm_fan_in(benchmark::State& state) {
  auto ch = mpsc::channel<u64>();
  auto& tx = ch.first;
  auto& rx = ch.second;
  constexpr u64 per = kMessages / kProducers;
  Crew crew(kProducers + 1, [&](int index) {
    if (index < kProducers) {
      for (u64 i = 0; i < per; ++i) (void)tx.send(i);
    } else {
      for (u64 i = 0; i < per * kProducers; ++i) benchmark::DoNotOptimize(rx.recv().is_ok());
    }
  });
  for (auto _ : state) crew.run_batch();
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void bm_fan_in_std(benchmark::State& state) {
  StdQueue q;
  constexpr u64 per = kMessages / kProducers;
  Crew crew(kProducers + 1, [&](int index) {
    if (index < kProducers) {
      for (u64 i = 0; i < per; ++i) q.send(i);
    } else {
      for (u64 i = 0; i < per * kProducers; ++i) benchmark::DoNotOptimize(q.recv());
    }
  });
  for (auto _ : state) crew.run_batch();
  state.SetItemsProcessed(state.iterations() * kMessages);
}

const bool registered = [] {
  nolm_bench::add("channel/pingpong_unbounded", "nolm", &bm_pingpong_unbounded)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("channel/pingpong_unbounded", "std_mutex_cv", &bm_pingpong_std)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("channel/pingpong_rendezvous", "nolm", &bm_pingpong_rendezvous)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("channel/pingpong_rendezvous", "std_mutex_cv", &bm_pingpong_std)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("channel/fan_in_4", "nolm", &bm_fan_in)->Unit(benchmark::kMillisecond);
  nolm_bench::add("channel/fan_in_4", "std_mutex_cv", &bm_fan_in_std)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN()
