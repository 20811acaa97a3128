// The thread parker: one futex word per thread record, through which the
// owning thread sleeps (`park`) until another thread grants it a token
// (`unpark`).
//
//   state        meaning
//    0 EMPTY     no token, nobody waiting
//   -1 PARKED    the owner is (about to be) asleep on the word
//    1 NOTIFIED  a token is waiting to be consumed
//
//   park:    0 -> -1, sleep until 1, then 1 -> 0;   1 -> 0 returns at once
//   unpark:  any -> 1, waking the sleeper when it was -1
//
// At most one token is kept: two `unpark`s before a `park` leave one. Only
// the owning thread may park; any thread may unpark. Wake-ups may be
// spurious for `park_timeout`, which returns after one sleep in any case.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/time.h"
#include "std/src/sys/pal/unix/futex.h"

namespace nolm::std::sys::sync::thread_parking {

class Parker {
 public:
  static constexpr i32 EMPTY = 0;
  static constexpr i32 PARKED = -1;
  static constexpr i32 NOTIFIED = 1;

  constexpr Parker() : state_(u32(EMPTY)) {}
  Parker(const Parker&) = delete;
  Parker& operator=(const Parker&) = delete;

  // Blocks until a token is available and consumes it. Owner only.
  NOLM_API void park() const;
  // Like `park`, but sleeps at most once and at most `timeout`; returns
  // with the state EMPTY whatever woke it. Owner only.
  NOLM_API void park_timeout(core::time::Duration timeout) const;
  // Makes a token available, waking the owner if it sleeps.
  NOLM_API void unpark() const;

  // The current state (for diagnostics and tests).
  i32 state() const { return i32(state_.load(::std::memory_order_relaxed)); }

 private:
  // Mutable through a shared record: the word is the parker's only state.
  mutable pal::unix::futex::Futex state_;
};
static_assert(sizeof(Parker) == 4);

}  // namespace nolm::std::sys::sync::thread_parking
