// The futex system call behind every blocking primitive.

#include "std/src/sys/pal/unix/futex.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "core/src/time.h"

namespace nolm::std::sys::pal::unix::futex {
namespace {

using core::time::NANOS_PER_SEC;

static_assert((FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG) == 0x89);
static_assert((FUTEX_WAKE | FUTEX_PRIVATE_FLAG) == 0x81);

// The absolute monotonic deadline `now + (secs, nanos)`, or false when it
// does not fit a timespec (the caller then waits without a deadline).
bool deadline_after(u64 secs, u32 nanos, timespec* out) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  i64 sec;
  if (secs > static_cast<u64>(INT64_MAX) ||
      __builtin_add_overflow(static_cast<i64>(now.tv_sec), static_cast<i64>(secs), &sec)) {
    return false;
  }
  u32 nsec = static_cast<u32>(now.tv_nsec) + nanos;  // both below 10^9: no wrap
  if (nsec >= NANOS_PER_SEC) {
    nsec -= NANOS_PER_SEC;
    if (__builtin_add_overflow(sec, 1, &sec)) return false;
  }
  out->tv_sec = sec;
  out->tv_nsec = nsec;
  return true;
}

bool wait_until(const Futex* futex, u32 expected, const timespec* deadline) {
  for (;;) {
    // Nothing to wait for once the value has moved on.
    if (futex->load(::std::memory_order_relaxed) != expected) return true;
    long r = syscall(SYS_futex, futex, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, deadline,
                     nullptr, FUTEX_BITSET_MATCH_ANY);
    if (r >= 0) return true;
    int e = errno;
    if (e == EINTR) continue;
    return e != ETIMEDOUT;
  }
}

}  // namespace

bool futex_wait(const Futex* futex, u32 expected, const core::time::Duration* timeout) {
  timespec deadline;
  const timespec* at = nullptr;
  if (timeout != nullptr &&
      deadline_after(timeout->as_secs(), timeout->subsec_nanos(), &deadline)) {
    at = &deadline;
  }
  return wait_until(futex, expected, at);
}

bool futex_wait(const Futex* futex, u32 expected) {
  return wait_until(futex, expected, nullptr);
}

bool futex_wake(const Futex* futex) {
  return syscall(SYS_futex, futex, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1) > 0;
}

void futex_wake_all(const Futex* futex) {
  syscall(SYS_futex, futex, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX);
}

}  // namespace nolm::std::sys::pal::unix::futex
