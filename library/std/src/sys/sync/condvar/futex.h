// The futex condition variable: one 32-bit notification counter.
//
// Every notify increments the counter (wrapping) and wakes one or all
// sleepers. A waiter reads the counter, unlocks the mutex, sleeps while the
// counter still holds the value it read, and relocks the mutex; a notify
// after the read changes the counter, so the wake-up cannot be missed.
// Wake-ups may be spurious: callers loop on their condition.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/sys/pal/unix/futex.h"
#include "std/src/sys/sync/mutex/futex.h"

namespace nolm::core::time {
class Duration;
}

namespace nolm::std::sys::sync::condvar::futex {

using pal::unix::futex::Futex;

class Condvar {
 public:
  constexpr Condvar() noexcept : futex(0) {}
  Condvar(const Condvar&) = delete;
  Condvar& operator=(const Condvar&) = delete;

  NOLM_API void notify_one();
  NOLM_API void notify_all();

  // The caller holds `mutex`; it is held again when these return.
  NOLM_API void wait(mutex::futex::Mutex& mutex);
  // False when the timeout elapsed (a zero duration still unlocks and
  // relocks the mutex).
  NOLM_API bool wait_timeout(mutex::futex::Mutex& mutex, const core::time::Duration& timeout);
  // False when the timeout elapsed; a null `timeout` waits without limit.
  NOLM_API bool wait_optional_timeout(mutex::futex::Mutex& mutex,
                                      const core::time::Duration* timeout);

  Futex futex;
};
static_assert(sizeof(Condvar) == 4 && alignof(Condvar) == 4);

}  // namespace nolm::std::sys::sync::condvar::futex

namespace nolm::std::sys::sync {
using condvar::futex::Condvar;
}
