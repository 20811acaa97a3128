// The futex condition variable.

#include "std/src/sys/sync/condvar/futex.h"

namespace nolm::std::sys::sync::condvar::futex {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake;
using pal::unix::futex::futex_wake_all;

void Condvar::notify_one() {
  futex.fetch_add(1, ::std::memory_order_relaxed);
  futex_wake(&futex);
}

void Condvar::notify_all() {
  futex.fetch_add(1, ::std::memory_order_relaxed);
  futex_wake_all(&futex);
}

bool Condvar::wait_optional_timeout(mutex::futex::Mutex& mutex,
                                    const core::time::Duration* timeout) {
  // Read the counter while still holding the mutex: a notify that follows
  // our unlock changes it and the wait returns at once.
  u32 seq = futex.load(::std::memory_order_relaxed);
  mutex.unlock();
  bool woken = futex_wait(&futex, seq, timeout);
  mutex.lock();
  return woken;
}

void Condvar::wait(mutex::futex::Mutex& mutex) {
  wait_optional_timeout(mutex, nullptr);
}

bool Condvar::wait_timeout(mutex::futex::Mutex& mutex, const core::time::Duration& timeout) {
  return wait_optional_timeout(mutex, &timeout);
}

}  // namespace nolm::std::sys::sync::condvar::futex
