// Small helpers of the channel flavours: cache-line padding and an
// exponential back-off for retry loops.
//
// `Backoff` counts steps. `spin` (for a lost compare-and-exchange, where the
// winner is making progress) executes 2^step pause hints, up to 2^6.
// `snooze` (for waiting on another thread to finish a step it started)
// spins the same way for the first steps and then yields the processor.
// `is_completed` says the caller has waited long enough and should block.
#pragma once

#include <sched.h>

#include <cstddef>

#include "core/src/primitive.h"

namespace nolm::std::sync::mpmc::utils {

// Keeps `value` on a cache line pair of its own, so two indices written by
// different threads do not share a line (the adjacent-line prefetcher of
// x86-64 pulls lines in pairs, hence 128 bytes).
template <class T>
struct alignas(128) CachePadded {
  T value;

  T* operator->() { return &value; }
  const T* operator->() const { return &value; }
  T& operator*() { return value; }
  const T& operator*() const { return value; }
};

class Backoff {
 public:
  static constexpr u32 SPIN_LIMIT = 6;
  static constexpr u32 YIELD_LIMIT = 10;

  void spin() {
    u32 n = step_ < SPIN_LIMIT ? step_ : SPIN_LIMIT;
    for (u32 i = 0; i < (1u << n); ++i) __builtin_ia32_pause();
    if (step_ <= SPIN_LIMIT) ++step_;
  }

  void snooze() {
    if (step_ <= SPIN_LIMIT) {
      for (u32 i = 0; i < (1u << step_); ++i) __builtin_ia32_pause();
    } else {
      ::sched_yield();
    }
    if (step_ <= YIELD_LIMIT) ++step_;
  }

  bool is_completed() const { return step_ > YIELD_LIMIT; }

 private:
  u32 step_ = 0;
};

}  // namespace nolm::std::sync::mpmc::utils
