// The contended half of the futex mutex.

#include "std/src/sys/sync/mutex/futex.h"

namespace nolm::std::sys::sync::mutex::futex {
namespace {

// Spins with the processor's pause hint while the lock is held by one thread
// and nobody sleeps, at most 100 times; returns the last value read. Only
// loads between attempts, so spinners do not fight over the cache line.
u32 spin(const Futex& futex) {
  u32 spins = 100;
  for (;;) {
    u32 state = futex.load(::std::memory_order_relaxed);
    if (state != LOCKED || spins == 0) return state;
    __builtin_ia32_pause();
    --spins;
  }
}

}  // namespace

void Mutex::lock_contended() {
  u32 state = spin(futex);

  // Freed while spinning: take it without marking it contended.
  if (state == UNLOCKED && futex.compare_exchange_strong(state, LOCKED, ::std::memory_order_acquire,
                                                         ::std::memory_order_relaxed)) {
    return;
  }

  for (;;) {
    // Mark the lock contended; if it was free, it is ours (and stays marked
    // CONTENDED, since other threads may still be asleep).
    if (state != CONTENDED && futex.exchange(CONTENDED, ::std::memory_order_acquire) == UNLOCKED) {
      return;
    }
    pal::unix::futex::futex_wait(&futex, CONTENDED);
    state = spin(futex);
  }
}

void Mutex::wake() {
  pal::unix::futex::futex_wake(&futex);
}

}  // namespace nolm::std::sys::sync::mutex::futex
