// The futex reader-writer lock: two 32-bit words, zero when unlocked.
//
// `state`:
//
//   bit  31               30               29 ......................... 0
//        WRITERS_WAITING  READERS_WAITING  reader count, or all ones when
//                                          write-locked (WRITE_LOCKED)
//
// The reader count goes up to MAX_READERS (0x3FFFFFFE); 0x3FFFFFFF in the
// low thirty bits is WRITE_LOCKED. Readers sleep on `state`; writers sleep
// on `writer_notify`, a counter bumped each time a writer is to be woken.
//
// Writers are preferred: while one waits, new readers queue behind it,
// except that a reader that has already slept once may join readers that
// currently hold the lock. Unlocking with both kinds waiting wakes one
// writer and leaves the readers asleep.
//
// The uncontended paths (a single compare-and-exchange or subtraction) are
// inline; waiting and waking are calls into the library. Not re-entrant.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/sys/pal/unix/futex.h"

namespace nolm::std::sys::sync::rwlock::futex {

using pal::unix::futex::Futex;

inline constexpr u32 READ_LOCKED = 1;
inline constexpr u32 MASK = (1u << 30) - 1;
inline constexpr u32 WRITE_LOCKED = MASK;
inline constexpr u32 MAX_READERS = MASK - 1;
inline constexpr u32 READERS_WAITING = 1u << 30;
inline constexpr u32 WRITERS_WAITING = 1u << 31;

constexpr bool is_unlocked(u32 state) {
  return (state & MASK) == 0;
}
constexpr bool is_write_locked(u32 state) {
  return (state & MASK) == WRITE_LOCKED;
}
constexpr bool has_readers_waiting(u32 state) {
  return (state & READERS_WAITING) != 0;
}
constexpr bool has_writers_waiting(u32 state) {
  return (state & WRITERS_WAITING) != 0;
}
constexpr bool has_reached_max_readers(u32 state) {
  return (state & MASK) == MAX_READERS;
}
// A new reader may take the lock: room for one more and nobody waiting.
constexpr bool is_read_lockable(u32 state) {
  return (state & MASK) < MAX_READERS && !has_readers_waiting(state) && !has_writers_waiting(state);
}
// A reader that has slept may join readers that hold the lock now, even
// with writers waiting (but not ahead of other sleeping readers).
constexpr bool is_read_lockable_after_wakeup(u32 state) {
  return (state & MASK) < MAX_READERS && !has_readers_waiting(state) && !is_write_locked(state) &&
         !is_unlocked(state);
}

class RwLock {
 public:
  constexpr RwLock() noexcept : state(0), writer_notify(0) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  bool try_read() {
    u32 s = state.load(::std::memory_order_relaxed);
    while (is_read_lockable(s)) {
      if (state.compare_exchange_weak(s, s + READ_LOCKED, ::std::memory_order_acquire,
                                      ::std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }

  void read() {
    u32 s = state.load(::std::memory_order_relaxed);
    if (NOLM_UNLIKELY(!is_read_lockable(s) ||
                      !state.compare_exchange_weak(s, s + READ_LOCKED, ::std::memory_order_acquire,
                                                   ::std::memory_order_relaxed))) {
      read_contended();
    }
  }

  // The caller holds a read lock.
  void read_unlock() {
    u32 s = state.fetch_sub(READ_LOCKED, ::std::memory_order_release) - READ_LOCKED;
    // The last reader leaves with writers waiting (readers may be queued
    // behind them; they are woken after the writers).
    if (NOLM_UNLIKELY((s & ~READERS_WAITING) == WRITERS_WAITING)) wake_writer_or_readers(s);
  }

  bool try_write() {
    u32 s = state.load(::std::memory_order_relaxed);
    while (is_unlocked(s)) {
      if (state.compare_exchange_weak(s, s + WRITE_LOCKED, ::std::memory_order_acquire,
                                      ::std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }

  void write() {
    u32 expected = 0;
    if (NOLM_UNLIKELY(!state.compare_exchange_strong(
            expected, WRITE_LOCKED, ::std::memory_order_acquire, ::std::memory_order_relaxed))) {
      write_contended();
    }
  }

  // The caller holds the write lock.
  void write_unlock() {
    u32 s = state.fetch_sub(WRITE_LOCKED, ::std::memory_order_release) - WRITE_LOCKED;
    if (NOLM_UNLIKELY(has_readers_waiting(s) || has_writers_waiting(s))) {
      wake_writer_or_readers(s);
    }
  }

  // Panics "too many active read locks on RwLock" when MAX_READERS readers
  // hold the lock.
  NOLM_API NOLM_COLD void read_contended();
  NOLM_API NOLM_COLD void write_contended();
  // Called with the lock free and someone waiting: wakes one writer if any
  // is waiting, otherwise every reader.
  NOLM_API NOLM_COLD void wake_writer_or_readers(u32 state);

  Futex state;
  Futex writer_notify;
};
static_assert(sizeof(RwLock) == 8 && alignof(RwLock) == 4);
static_assert(__builtin_offsetof(RwLock, state) == 0 &&
              __builtin_offsetof(RwLock, writer_notify) == 4);

}  // namespace nolm::std::sys::sync::rwlock::futex

namespace nolm::std::sys::sync {
using rwlock::futex::RwLock;
}
