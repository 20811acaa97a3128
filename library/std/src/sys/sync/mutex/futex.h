// The futex mutex: one 32-bit word, zero when unlocked, usable in static
// storage without initialisation and inside the allocator (it never
// allocates).
//
//   word  name        meaning
//   0     UNLOCKED    unlocked
//   1     LOCKED      locked, no thread is known to be waiting
//   2     CONTENDED   locked, one or more threads may be waiting
//
// Lock and unlock are one atomic instruction each when nobody waits and are
// inlined at every use; only `lock_contended` (spin up to 100 hints, then
// sleep on the word) and `wake` are calls into the library. A thread that
// had to sleep takes the lock as CONTENDED, so its unlock makes one wake
// call even if nobody waits any more.
//
// Not re-entrant: locking twice on one thread deadlocks (not detected).
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/sys/pal/unix/futex.h"

namespace nolm::std::sys::sync::mutex::futex {

using pal::unix::futex::Futex;

inline constexpr u32 UNLOCKED = 0;
inline constexpr u32 LOCKED = 1;
inline constexpr u32 CONTENDED = 2;

class Mutex {
 public:
  constexpr Mutex() noexcept : futex(UNLOCKED) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  bool try_lock() {
    u32 expected = UNLOCKED;
    return futex.compare_exchange_strong(expected, LOCKED, ::std::memory_order_acquire,
                                         ::std::memory_order_relaxed);
  }

  void lock() {
    if (NOLM_UNLIKELY(!try_lock())) lock_contended();
  }

  // The caller holds the lock.
  void unlock() {
    if (NOLM_UNLIKELY(futex.exchange(UNLOCKED, ::std::memory_order_release) == CONTENDED)) {
      // Someone may be sleeping: wake one of them.
      wake();
    }
  }

  // The slow half of `lock`: spin while LOCKED, then mark the word CONTENDED
  // and sleep until a swap to CONTENDED finds it UNLOCKED.
  NOLM_API NOLM_COLD void lock_contended();
  // Wakes one thread sleeping on the word.
  NOLM_API NOLM_COLD void wake();

  Futex futex;
};
static_assert(sizeof(Mutex) == 4 && alignof(Mutex) == 4);

}  // namespace nolm::std::sys::sync::mutex::futex

namespace nolm::std::sys::sync {
using mutex::futex::Mutex;
}
