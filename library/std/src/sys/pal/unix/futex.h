// The futex operations every blocking primitive of the library sleeps on.
//
// A futex word is an aligned 32-bit atomic. `futex_wait` sleeps while the
// word still holds `expected`; `futex_wake` / `futex_wake_all` wake sleepers
// on the word. All calls use the process-private form of the system call
// (FUTEX_PRIVATE_FLAG), so a word must not be shared between processes.
//
// Timeouts are turned into an absolute deadline on CLOCK_MONOTONIC before the
// first sleep (FUTEX_WAIT_BITSET takes an absolute time), so retrying after a
// signal does not stretch the wait. A duration so large that the deadline
// overflows means "no deadline".
//
// Wake-ups may be spurious: callers re-check their condition in a loop.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::time {
class Duration;
}

namespace nolm::std::sys::pal::unix::futex {

// The futex word. Users that think of their state as signed (the thread
// parker) store it as its two's-complement u32.
using Futex = ::std::atomic<u32>;
using Primitive = u32;
static_assert(sizeof(Futex) == 4 && alignof(Futex) == 4, "a futex word is an aligned u32");

// Sleeps while `*futex == expected`, at most `*timeout` when `timeout` is not
// null. Returns false only when the timeout elapsed; true otherwise (woken,
// the value already differed, or any other error).
NOLM_API bool futex_wait(const Futex* futex, u32 expected, const core::time::Duration* timeout);

// Sleeps while `*futex == expected`, with no timeout. Same as
// `futex_wait(futex, expected, nullptr)`.
NOLM_API bool futex_wait(const Futex* futex, u32 expected);

// Wakes one thread sleeping on `futex`; true if a thread was woken.
NOLM_API bool futex_wake(const Futex* futex);

// Wakes every thread sleeping on `futex`.
NOLM_API void futex_wake_all(const Futex* futex);

}  // namespace nolm::std::sys::pal::unix::futex
