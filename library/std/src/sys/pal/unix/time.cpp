// Reading the clocks and the checked arithmetic of `Timespec`.

#include "std/src/sys/pal/unix/time.h"

#include <errno.h>
#include <time.h>

#include "core/src/panic/location.h"
#include "std/src/io/error.h"

namespace nolm::std::sys::pal::unix::time {

namespace {

// Both failures of a clock read panic as the unwrap of the `io::Error` the
// read stands for, at the unwrap's location.
[[noreturn]] NOLM_COLD void unwrap_failed(const io::error::Error& error, const Location& loc) {
  core::result::unwrap_failed("called `Result::unwrap()` on an `Err` value", &error,
                              &core::fmt::thunk<core::fmt::Debug, io::error::Error>, loc);
}

[[noreturn]] NOLM_COLD void clock_failed(int code) {
  static constexpr Location loc = Location::at("library/std/src/sys/pal/unix/time", 131, 68);
  unwrap_failed(io::error::Error::from_raw_os_error(code), loc);
}

[[noreturn]] NOLM_COLD void invalid_timestamp() {
  static constexpr Location loc = Location::at("library/std/src/sys/pal/unix/time", 133, 58);
  unwrap_failed(io::error::Error::const_error(io::error::INVALID_TIMESTAMP), loc);
}

}  // namespace

Timespec Timespec::now(::clockid_t clock) {
  struct ::timespec t;
  if (NOLM_UNLIKELY(::clock_gettime(clock, &t) != 0)) clock_failed(errno);
  // Compared unsigned, so a negative field is out of range too.
  if (NOLM_UNLIKELY(static_cast<u64>(t.tv_nsec) >= NANOS_PER_SEC)) {
    invalid_timestamp();
  }
  return Timespec{t.tv_sec, static_cast<u32>(t.tv_nsec)};
}

Option<Timespec> Timespec::checked_add_duration(const Duration& other) const {
  i64 secs;
  if (__builtin_add_overflow(tv_sec, other.as_secs(), &secs)) return None;
  u32 nsec = tv_nsec + other.subsec_nanos();
  if (nsec >= NANOS_PER_SEC) {
    nsec -= NANOS_PER_SEC;
    if (__builtin_add_overflow(secs, i64(1), &secs)) return None;
  }
  return Timespec{secs, nsec};
}

Option<Timespec> Timespec::checked_sub_duration(const Duration& other) const {
  i64 secs;
  if (__builtin_sub_overflow(tv_sec, other.as_secs(), &secs)) return None;
  i64 nsec = i64(tv_nsec) - i64(other.subsec_nanos());
  if (nsec < 0) {
    nsec += NANOS_PER_SEC;
    if (__builtin_sub_overflow(secs, i64(1), &secs)) return None;
  }
  return Timespec{secs, u32(nsec)};
}

Result<Duration, Duration> Timespec::sub_timespec(const Timespec& other) const {
  if (*this >= other) {
    // The difference of two i64 values that is not negative fits in u64;
    // wrapping subtraction gives it exactly.
    u64 secs;
    u32 nsec;
    if (tv_nsec >= other.tv_nsec) {
      secs = u64(tv_sec) - u64(other.tv_sec);
      nsec = tv_nsec - other.tv_nsec;
    } else {
      secs = u64(tv_sec) - u64(other.tv_sec) - 1;
      nsec = tv_nsec + NANOS_PER_SEC - other.tv_nsec;
    }
    return Ok(Duration::new_(secs, nsec));
  }
  Result<Duration, Duration> reversed = other.sub_timespec(*this);
  return Err(::std::move(reversed).value());
}

}  // namespace nolm::std::sys::pal::unix::time
