// `Condvar`: waiting for a condition on data protected by a `Mutex<T>`.
//
// A waiter hands its guard to `wait`, which unlocks the mutex, sleeps until
// notified and relocks before returning the guard (inside a `PoisonError`
// when the mutex is poisoned by then). Wake-ups may be spurious: wait in a
// loop on the condition, or use `wait_while`:
//
//   auto g = m.lock().unwrap();
//   g = cv.wait_while(std::move(g), [](Queue& q) { return q.empty(); }).unwrap();
//
// `wait_timeout` also reports whether the time ran out (`WaitTimeoutResult`,
// Debug `WaitTimeoutResult(true)`). The condition variable is the futex
// counter alone; Debug: `Condvar { .. }`.
#pragma once

#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/result.h"
#include "core/src/time.h"
#include "core/src/fmt/traits.h"
#include "std/src/sync/poison.h"
#include "std/src/sync/poison/mutex.h"
#include "std/src/sys/sync/condvar/futex.h"
#include "std/src/time.h"

namespace nolm::std::sync::poison::condvar {

using core::time::Duration;
using mutex::MutexGuard;

// Whether a timed wait returned because its time ran out.
class WaitTimeoutResult {
 public:
  constexpr explicit WaitTimeoutResult(bool timed_out) : timed_out_(timed_out) {}
  constexpr bool timed_out() const { return timed_out_; }
  friend constexpr bool operator==(WaitTimeoutResult, WaitTimeoutResult) = default;

 private:
  bool timed_out_;
};
static_assert(sizeof(WaitTimeoutResult) == 1);

template <class T>
using TimedGuard = ::std::pair<MutexGuard<T>, WaitTimeoutResult>;

class Condvar {
 public:
  constexpr Condvar() noexcept = default;
  Condvar(const Condvar&) = delete;
  Condvar& operator=(const Condvar&) = delete;

  void notify_one() const { inner_.notify_one(); }
  void notify_all() const { inner_.notify_all(); }

  template <class T>
  LockResult<MutexGuard<T>> wait(MutexGuard<T> guard) const {
    const mutex::Mutex<T>* m = guard.lock_;
    inner_.wait(m->inner_);
    return lock_result(m->poison_.get(), ::std::move(guard));
  }

  // Waits while `condition(value)` holds; returns with it false.
  template <class T, class F>
  LockResult<MutexGuard<T>> wait_while(MutexGuard<T> guard, F condition) const {
    while (condition(*guard)) {
      LockResult<MutexGuard<T>> r = wait(::std::move(guard));
      if (r.is_err()) return r;
      guard = ::std::move(r).value();
    }
    return Ok(::std::move(guard));
  }

  // Waits for a notification or until `timeout` has passed.
  template <class T>
  LockResult<TimedGuard<T>> wait_timeout(MutexGuard<T> guard, Duration timeout) const {
    const mutex::Mutex<T>* m = guard.lock_;
    bool woken = inner_.wait_timeout(m->inner_, timeout);
    return lock_result(m->poison_.get(),
                       TimedGuard<T>(::std::move(guard), WaitTimeoutResult(!woken)));
  }

  // Waits while `condition(value)` holds, at most `timeout` in all; the
  // result says whether the time ran out with the condition still true.
  template <class T, class F>
  LockResult<TimedGuard<T>> wait_timeout_while(MutexGuard<T> guard, Duration timeout,
                                               F condition) const {
    time::Instant start = time::Instant::now();
    for (;;) {
      if (!condition(*guard))
        return Ok(TimedGuard<T>(::std::move(guard), WaitTimeoutResult(false)));
      Option<Duration> left = timeout.checked_sub(start.elapsed());
      if (left.is_none()) return Ok(TimedGuard<T>(::std::move(guard), WaitTimeoutResult(true)));
      LockResult<TimedGuard<T>> r = wait_timeout(::std::move(guard), *left);
      if (r.is_err()) return r;
      guard = ::std::move(::std::move(r).value().first);
    }
  }

 private:
  mutable sys::sync::Condvar inner_;
};
static_assert(sizeof(Condvar) == 4);

namespace internal {
NOLM_API core::fmt::Result wait_timeout_result_debug(bool timed_out, core::fmt::Formatter& f);
// "Condvar { .. }"
NOLM_API core::fmt::Result condvar_debug(core::fmt::Formatter& f);
}  // namespace internal

}  // namespace nolm::std::sync::poison::condvar

namespace nolm::std::sync {
using poison::condvar::Condvar;
using poison::condvar::WaitTimeoutResult;
}  // namespace nolm::std::sync

template <>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::condvar::WaitTimeoutResult> {
  static Result fmt(const nolm::std::sync::poison::condvar::WaitTimeoutResult& r, Formatter& f) {
    return nolm::std::sync::poison::condvar::internal::wait_timeout_result_debug(r.timed_out(), f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::condvar::Condvar> {
  static Result fmt(const nolm::std::sync::poison::condvar::Condvar&, Formatter& f) {
    return nolm::std::sync::poison::condvar::internal::condvar_debug(f);
  }
};
