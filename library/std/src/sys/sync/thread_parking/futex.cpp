// The futex parker: state transitions as drawn in futex.h.

#include "std/src/sys/sync/thread_parking/futex.h"

namespace nolm::std::sys::sync::thread_parking {

namespace futex = pal::unix::futex;

void Parker::park() const {
  // NOTIFIED -> EMPTY consumes the token; EMPTY -> PARKED announces a sleep.
  if (i32(state_.fetch_sub(1, ::std::memory_order_acquire)) == NOTIFIED) return;
  for (;;) {
    futex::futex_wait(&state_, u32(PARKED));
    // Only a token ends the wait; anything else was a spurious wake-up.
    u32 expected = u32(NOTIFIED);
    if (state_.compare_exchange_strong(expected, u32(EMPTY), ::std::memory_order_acquire,
                                       ::std::memory_order_relaxed)) {
      return;
    }
  }
}

void Parker::park_timeout(core::time::Duration timeout) const {
  if (i32(state_.fetch_sub(1, ::std::memory_order_acquire)) == NOTIFIED) return;
  // One sleep at most; woken, timed out or spurious, the thread is no
  // longer parked afterwards and any token that arrived is consumed.
  futex::futex_wait(&state_, u32(PARKED), &timeout);
  state_.exchange(u32(EMPTY), ::std::memory_order_acquire);
}

void Parker::unpark() const {
  if (i32(state_.exchange(u32(NOTIFIED), ::std::memory_order_release)) == PARKED) {
    futex::futex_wake(&state_);
  }
}

}  // namespace nolm::std::sys::sync::thread_parking
