// `Timespec`: a reading of a system clock, the representation behind
// `Instant` and `SystemTime`.
//
// Seconds are signed (a wall-clock time may lie before 1970); nanoseconds
// are always in 0..=999 999 999. Values order by seconds, then nanoseconds.
// Adding or subtracting a `Duration` is checked and yields nothing when the
// seconds overflow; the difference of two values is a `Duration` marked as
// non-negative (`Ok`) or negative (`Err`, holding the magnitude).
#pragma once

#include <time.h>

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/time.h"

namespace nolm::std::sys::pal::unix::time {

using core::time::Duration;
using core::time::NANOS_PER_SEC;

struct Timespec {
  i64 tv_sec = 0;
  u32 tv_nsec = 0;  // always below NANOS_PER_SEC

  // Reads `clock` (CLOCK_MONOTONIC, CLOCK_REALTIME, ...); a failure of the clock, or a nanosecond
  // field out of range, panics as a failed unwrap.
  NOLM_API static Timespec now(::clockid_t clock);

  NOLM_API Option<Timespec> checked_add_duration(const Duration& other) const;
  NOLM_API Option<Timespec> checked_sub_duration(const Duration& other) const;
  // `*this - other`: `Ok(d)` when `*this >= other`, else `Err(other - *this)`.
  NOLM_API Result<Duration, Duration> sub_timespec(const Timespec& other) const;

  friend constexpr bool operator==(const Timespec& a, const Timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
  friend constexpr bool operator<(const Timespec& a, const Timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
  }
  friend constexpr bool operator>(const Timespec& a, const Timespec& b) { return b < a; }
  friend constexpr bool operator<=(const Timespec& a, const Timespec& b) { return !(b < a); }
  friend constexpr bool operator>=(const Timespec& a, const Timespec& b) { return !(a < b); }
};
static_assert(sizeof(Timespec) == 16);
static_assert(offsetof(Timespec, tv_sec) == 0 && offsetof(Timespec, tv_nsec) == 8);

}  // namespace nolm::std::sys::pal::unix::time
