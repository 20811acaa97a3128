// `Barrier`: lets a fixed number of threads wait until all of them arrive.
//
//   Barrier barrier(3);
//   // in each of three threads:
//   if (barrier.wait().is_leader()) { /* exactly one thread per round */ }
//
// The `num_threads`-th arrival of a round is its leader: it starts the next
// round (count back to 0, generation + 1) and wakes the others, who return
// as non-leaders. The barrier is reusable at once. A barrier for 0 or 1
// threads never blocks and every caller leads.
//
// State is changed only under the barrier's futex mutex (which has no
// poison flag); waiters sleep on the condition variable while their round's
// generation is current.
//
// Debug: `Barrier { .. }`; `BarrierWaitResult { is_leader: true }`.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"
#include "std/src/sys/sync/condvar/futex.h"
#include "std/src/sys/sync/mutex/futex.h"

namespace nolm::std::sync::barrier {

class BarrierWaitResult {
 public:
  constexpr explicit BarrierWaitResult(bool is_leader) : is_leader_(is_leader) {}
  constexpr bool is_leader() const { return is_leader_; }

 private:
  bool is_leader_;
};
static_assert(sizeof(BarrierWaitResult) == 1);

class Barrier {
 public:
  constexpr explicit Barrier(usize num_threads) noexcept : num_threads_(num_threads) {}
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;

  // Blocks until `num_threads` threads have called `wait` in this round.
  NOLM_API BarrierWaitResult wait() const;

 private:
  struct BarrierState {
    usize count = 0;          // threads arrived in the current round
    usize generation_id = 0;  // rounds completed (wrapping)
  };

  mutable sys::sync::Mutex lock_;
  mutable BarrierState state_;
  usize num_threads_;
  mutable sys::sync::Condvar cvar_;
};
static_assert(sizeof(Barrier) == 40);

NOLM_API core::fmt::Result debug_barrier(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_barrier_wait_result(const BarrierWaitResult& r,
                                                     core::fmt::Formatter& f);

}  // namespace nolm::std::sync::barrier

namespace nolm::std::sync {
using barrier::Barrier;
using barrier::BarrierWaitResult;
}  // namespace nolm::std::sync

template <>
struct nolm::core::fmt::Debug<nolm::std::sync::barrier::Barrier> {
  static Result fmt(const nolm::std::sync::barrier::Barrier&, Formatter& f) {
    return nolm::std::sync::barrier::debug_barrier(f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::sync::barrier::BarrierWaitResult> {
  static Result fmt(const nolm::std::sync::barrier::BarrierWaitResult& r, Formatter& f) {
    return nolm::std::sync::barrier::debug_barrier_wait_result(r, f);
  }
};
