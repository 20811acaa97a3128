// The contended and running paths of the futex once.

#include "std/src/sys/sync/once/futex.h"

#include "core/src/panicking.h"

namespace nolm::std::sys::sync::once::futex {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake_all;

namespace {

// Ends a run: stores the final state (POISONED unless the closure returned
// and the state says otherwise) and wakes every sleeper if any was queued.
// Runs as a destructor so an unwinding closure takes this path too.
struct CompletionGuard {
  Futex& state_and_queued;
  u32 set_state_on_drop_to;

  ~CompletionGuard() {
    u32 old = state_and_queued.exchange(set_state_on_drop_to, ::std::memory_order_acq_rel);
    if (old & QUEUED) futex_wake_all(&state_and_queued);
  }
};

}  // namespace

void panic_poisoned(const Location& loc) {
  core::panicking::panic("Once instance has previously been poisoned", loc);
}

void Once::call(bool ignore_poisoning, void* data, InitFn init, const Location& loc) const {
  u32 state = state_and_queued.load(::std::memory_order_acquire);
  for (;;) {
    switch (state & STATE_MASK) {
      case COMPLETE:
        return;
      case POISONED:
        if (!ignore_poisoning) panic_poisoned(loc);
        [[fallthrough]];
      case INCOMPLETE: {
        // Take over the run, keeping the queued bit for the final swap.
        if (!state_and_queued.compare_exchange_weak(state, (state & QUEUED) | RUNNING,
                                                    ::std::memory_order_acquire,
                                                    ::std::memory_order_acquire)) {
          continue;
        }
        CompletionGuard guard{state_and_queued, POISONED};
        OnceState once_state((state & STATE_MASK) == POISONED);
        init(data, once_state);
        guard.set_state_on_drop_to = once_state.set_state_to_;
        return;
      }
      default: {  // RUNNING
        if (!(state & QUEUED)) {
          if (!state_and_queued.compare_exchange_weak(state, state | QUEUED,
                                                      ::std::memory_order_relaxed,
                                                      ::std::memory_order_acquire)) {
            continue;
          }
          state |= QUEUED;
        }
        futex_wait(&state_and_queued, state);
        state = state_and_queued.load(::std::memory_order_acquire);
      }
    }
  }
}

void Once::wait(bool ignore_poisoning, const Location& loc) const {
  u32 state = state_and_queued.load(::std::memory_order_acquire);
  for (;;) {
    if ((state & STATE_MASK) == COMPLETE) return;
    if ((state & STATE_MASK) == POISONED && !ignore_poisoning) panic_poisoned(loc);
    if (!(state & QUEUED)) {
      if (!state_and_queued.compare_exchange_weak(
              state, state | QUEUED, ::std::memory_order_relaxed, ::std::memory_order_acquire)) {
        continue;
      }
      state |= QUEUED;
    }
    futex_wait(&state_and_queued, state);
    state = state_and_queued.load(::std::memory_order_acquire);
  }
}

}  // namespace nolm::std::sys::sync::once::futex
