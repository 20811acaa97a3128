// The contended paths of the futex reader-writer lock.

#include "std/src/sys/sync/rwlock/futex.h"

#include "core/src/panicking.h"

namespace nolm::std::sys::sync::rwlock::futex {
namespace {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake;
using pal::unix::futex::futex_wake_all;

// Spins with the pause hint until `done(state)` or 100 hints have passed;
// returns the last value read.
template <class Done>
u32 spin_until(const Futex& word, Done done) {
  u32 spins = 100;
  for (;;) {
    u32 s = word.load(::std::memory_order_relaxed);
    if (done(s) || spins == 0) return s;
    __builtin_ia32_pause();
    --spins;
  }
}

// Readers spin only while a writer holds the lock and nobody waits.
u32 spin_read(const Futex& state) {
  return spin_until(state, [](u32 s) {
    return !is_write_locked(s) || has_readers_waiting(s) || has_writers_waiting(s);
  });
}

// Writers spin while the lock is held and no other writer waits.
u32 spin_write(const Futex& state) {
  return spin_until(state, [](u32 s) { return is_unlocked(s) || has_writers_waiting(s); });
}

}  // namespace

void RwLock::read_contended() {
  bool has_slept = false;
  u32 s = spin_read(state);

  for (;;) {
    if (has_slept && is_read_lockable_after_wakeup(s)) {
      if (state.compare_exchange_weak(s, s + READ_LOCKED, ::std::memory_order_acquire,
                                      ::std::memory_order_relaxed)) {
        return;
      }
      continue;
    }

    if (is_read_lockable(s)) {
      if (state.compare_exchange_weak(s, s + READ_LOCKED, ::std::memory_order_acquire,
                                      ::std::memory_order_relaxed)) {
        return;
      }
      continue;
    }

    if (has_reached_max_readers(s)) core::panicking::panic("too many active read locks on RwLock");

    // Announce that readers wait before sleeping, so unlockers wake us.
    if (!has_readers_waiting(s)) {
      if (!state.compare_exchange_weak(s, s | READERS_WAITING, ::std::memory_order_relaxed,
                                       ::std::memory_order_relaxed)) {
        continue;
      }
    }

    futex_wait(&state, s | READERS_WAITING);
    has_slept = true;
    s = spin_read(state);
  }
}

void RwLock::write_contended() {
  u32 s = spin_write(state);
  // Once this writer has slept, other writers may be asleep too; it keeps
  // WRITERS_WAITING set when it takes the lock so that its unlock wakes them.
  u32 other_writers_waiting = 0;

  for (;;) {
    if (is_unlocked(s)) {
      if (state.compare_exchange_weak(s, s | WRITE_LOCKED | other_writers_waiting,
                                      ::std::memory_order_acquire, ::std::memory_order_relaxed)) {
        return;
      }
      continue;
    }

    if (!has_writers_waiting(s)) {
      if (!state.compare_exchange_weak(s, s | WRITERS_WAITING, ::std::memory_order_relaxed,
                                       ::std::memory_order_relaxed)) {
        continue;
      }
    }

    other_writers_waiting = WRITERS_WAITING;

    // Read the notification counter before the final check of `state`: a
    // wake-up between the two changes the counter and the wait returns.
    u32 seq = writer_notify.load(::std::memory_order_acquire);
    s = state.load(::std::memory_order_relaxed);
    if (is_unlocked(s) || !has_writers_waiting(s)) continue;

    futex_wait(&writer_notify, seq);
    s = spin_write(state);
  }
}

void RwLock::wake_writer_or_readers(u32 s) {
  if (!is_unlocked(s)) core::panicking::panic("assertion failed: is_unlocked(state)");

  auto wake_writer = [this] {
    writer_notify.fetch_add(1, ::std::memory_order_release);
    return futex_wake(&writer_notify);
  };

  // Only writers wait: wake one.
  if (s == WRITERS_WAITING) {
    if (state.compare_exchange_strong(s, 0, ::std::memory_order_relaxed,
                                      ::std::memory_order_relaxed)) {
      wake_writer();
      return;
    }
    // `s` now holds the fresh value.
  }

  // Both wait: wake a writer, the readers stay asleep behind it.
  if (s == (READERS_WAITING | WRITERS_WAITING)) {
    if (!state.compare_exchange_strong(s, READERS_WAITING, ::std::memory_order_relaxed,
                                       ::std::memory_order_relaxed)) {
      // Someone else changed the state; they take over the waking.
      return;
    }
    if (wake_writer()) return;
    // No writer was actually asleep (they left): wake the readers instead.
    s = READERS_WAITING;
  }

  // Only readers wait: wake them all.
  if (s == READERS_WAITING) {
    if (state.compare_exchange_strong(s, 0, ::std::memory_order_relaxed,
                                      ::std::memory_order_relaxed)) {
      futex_wake_all(&state);
    }
  }
}

}  // namespace nolm::std::sys::sync::rwlock::futex
