// Parking, sleeping and yielding the calling thread.

#include "std/src/thread/functions.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

#include <limits>

#include "lang/format_args.h"
#include "std/src/thread/current.h"
#include "std/src/thread/thread.h"

namespace nolm::std::thread {

using core::time::Duration;

namespace {

Duration from_ms(u32 ms) {
  return Duration::new_(u64(ms / 1000), (ms % 1000) * core::time::NANOS_PER_MILLI);
}

}  // namespace

void park() {
  // Covers the handle lookup too: a panic there would leave the caller
  // believing it was woken.
  PanicGuard guard;
  current::current().park();
  guard.disarm();
}

void park_timeout(Duration timeout) {
  PanicGuard guard;
  current::current().park_timeout(timeout);
  guard.disarm();
}

void park_timeout_ms(u32 ms) {
  park_timeout(from_ms(ms));
}

void sleep(Duration d) {
  u64 secs = d.as_secs();
  long nsecs = long(d.subsec_nanos());
  // A zero duration never enters the loop: no system call.
  while (secs > 0 || nsecs > 0) {
    ::timespec ts;
    ts.tv_sec = secs > u64(::std::numeric_limits<time_t>::max())
                    ? ::std::numeric_limits<time_t>::max()
                    : time_t(secs);
    secs -= u64(ts.tv_sec);
    ts.tv_nsec = nsecs;
    nsecs = 0;
    if (::nanosleep(&ts, &ts) == -1) {
      int err = errno;
      NOLM_ASSERT_EQ(err, EINTR);
      // Interrupted: the call reported what was left.
      secs += u64(ts.tv_sec);
      nsecs = ts.tv_nsec;
    }
  }
}

void sleep_ms(u32 ms) {
  sleep(from_ms(ms));
}

void sleep_until(time::Instant deadline) {
  const time::Timespec& t = deadline.as_timespec();
  ::timespec ts;
  ts.tv_sec = time_t(t.tv_sec);
  ts.tv_nsec = long(t.tv_nsec);
  for (;;) {
    int res = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    if (res == 0) return;
    NOLM_ASSERT_EQ(res, EINTR,
                   "timespec is in range,\n                         clockid is valid and kernel "
                   "should support it");
  }
}

void yield_now() {
  ::sched_yield();
}

}  // namespace nolm::std::thread
