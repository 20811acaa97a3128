// The one-time initialisation state machine on a futex word.
//
//   bits   meaning
//   0..1   state: 0 COMPLETE, 1 RUNNING, 2 POISONED, 3 INCOMPLETE
//   2      QUEUED: at least one thread sleeps on the word
//
//   INCOMPLETE --(a caller wins the CAS)--> RUNNING --(closure returns)--> COMPLETE (final)
//   POISONED --(a forcing caller)--------->    '----(closure unwinds)---> POISONED
//
// A new once holds INCOMPLETE (3) and can live in static storage. COMPLETE
// is 0, so users test completion inline with one load before calling in.
// Exactly one thread runs the closure; the others set QUEUED and sleep on
// the word (no spinning). The run ends with one swap that stores the final
// state and clears QUEUED; when the old word had QUEUED, all sleepers are
// woken. That swap happens in a guard's destructor, so an unwinding closure
// still leaves the word POISONED and wakes the waiters.
//
// A closure must not call back into its own once: it would wait for itself
// (not detected).
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "std/src/sys/pal/unix/futex.h"

namespace nolm::std::sys::sync::once::futex {

using pal::unix::futex::Futex;

inline constexpr u32 COMPLETE = 0;
inline constexpr u32 RUNNING = 1;
inline constexpr u32 POISONED = 2;
inline constexpr u32 INCOMPLETE = 3;
inline constexpr u32 STATE_MASK = 3;
inline constexpr u32 QUEUED = 4;

// What the initialising closure is told, and what it may change.
class OnceState {
 public:
  // Whether an earlier run of this once ended poisoned.
  bool is_poisoned() const { return poisoned_; }
  // Makes this run end POISONED instead of COMPLETE, as if it had unwound.
  void poison() { set_state_to_ = POISONED; }
  // The state stored when the closure returns.
  u32 set_state_to() const { return set_state_to_; }

 private:
  friend class Once;
  explicit OnceState(bool poisoned) : set_state_to_(COMPLETE), poisoned_(poisoned) {}

  u32 set_state_to_;
  bool poisoned_;
};
static_assert(sizeof(OnceState) == 8);

// The type-erased closure of `call`.
using InitFn = void (*)(void* data, OnceState& state);

class Once {
 public:
  constexpr Once() noexcept : state_and_queued(INCOMPLETE) {}
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  bool is_completed() const {
    return state_and_queued.load(::std::memory_order_acquire) == COMPLETE;
  }
  // The state bits (without QUEUED).
  u32 state() const { return state_and_queued.load(::std::memory_order_acquire) & STATE_MASK; }

  // Runs `init(data, state)` unless the once is complete, at most once
  // across all threads; returns when the once is complete (or `init` has
  // run here). A poisoned once panics "Once instance has previously been
  // poisoned" at `loc` unless `ignore_poisoning`, which runs `init` again.
  NOLM_API void call(bool ignore_poisoning, void* data, InitFn init,
                     const Location& loc = Location::caller()) const;

  // Blocks until the once is complete. A poisoned once panics unless
  // `ignore_poisoning`, which waits for a later forcing call to complete it.
  NOLM_API void wait(bool ignore_poisoning, const Location& loc = Location::caller()) const;

  mutable Futex state_and_queued;
};
static_assert(sizeof(Once) == 4 && alignof(Once) == 4);

// Panics "Once instance has previously been poisoned".
[[noreturn]] NOLM_API NOLM_COLD void panic_poisoned(const Location& loc);

}  // namespace nolm::std::sys::sync::once::futex
