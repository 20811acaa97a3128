// `Crew`: a fixed set of threads kept alive across benchmark iterations, so
// an iteration times the work and not thread start-up. `run_batch()` lets
// every thread run `work(index)` once and spins until all have finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace nolm_bench {

// Threads that each run `work(index)` once per batch.
class Crew {
 public:
  Crew(int threads, std::function<void(int)> work) : work_(std::move(work)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { loop(i); });
  }
  ~Crew() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }

  // Starts a batch and spins until every thread has finished it.
  void run_batch() {
    done_.store(0, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    while (done_.load(std::memory_order_acquire) != static_cast<int>(threads_.size())) {
      __builtin_ia32_pause();
    }
  }

 private:
  void loop(int index) {
    std::uint64_t seen = 0;
    for (;;) {
      while (generation_.load(std::memory_order_acquire) == seen) {
        if (stop_.load(std::memory_order_relaxed)) return;
        __builtin_ia32_pause();
      }
      ++seen;
      work_(index);
      done_.fetch_add(1, std::memory_order_release);
    }
  }

  std::function<void(int)> work_;
  std::vector<std::thread> threads_;
  // Each on its own cache lines, away from the locks under test: the
  // benchmark's thread polls `done_` while the crew works.
  alignas(128) std::atomic<std::uint64_t> generation_{0};
  alignas(128) std::atomic<int> done_{0};
  alignas(128) std::atomic<bool> stop_{false};
};

}  // namespace nolm_bench
