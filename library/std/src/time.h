// Points in time: `Instant` (the monotonic clock) and `SystemTime` (the
// wall clock), each one `Timespec`.
//
// Adding or subtracting a `Duration` has a checked form (nothing on
// overflow) and operators that panic "overflow when adding duration to
// instant" / "overflow when subtracting duration from instant". The span
// between two instants saturates at zero when the second one is later
// (`checked_duration_since` says so instead); the span between two system
// times is a `SystemTimeError` in that case, since the wall clock may step
// backwards.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "core/src/option.h"
#include "core/src/result.h"
#include "core/src/time.h"
#include "std/src/sys/pal/unix/time.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::time {

using core::time::Duration;
using sys::pal::unix::time::Timespec;

namespace internal {
// The out-of-line panics of the operators.
[[noreturn]] NOLM_API NOLM_COLD void panic_instant_add_overflow();
[[noreturn]] NOLM_API NOLM_COLD void panic_instant_sub_overflow();
[[noreturn]] NOLM_API NOLM_COLD void panic_system_time_add_overflow();
[[noreturn]] NOLM_API NOLM_COLD void panic_system_time_sub_overflow();
}  // namespace internal

namespace internal {
// What the two kinds of point in time share: one `Timespec`, its checked
// arithmetic with durations, the operators that panic (through
// `panic_add`/`panic_sub`) where the checked forms give nothing, and the
// order.
template <class Self, void (*panic_add)(), void (*panic_sub)()>
class TimePoint {
 public:
  Option<Self> checked_add(Duration d) const {
    Option<Timespec> t = t_.checked_add_duration(d);
    if (t.is_none()) return None;
    return Self(*t);
  }
  Option<Self> checked_sub(Duration d) const {
    Option<Timespec> t = t_.checked_sub_duration(d);
    if (t.is_none()) return None;
    return Self(*t);
  }

  friend Self operator+(Self a, Duration d) {
    Option<Self> r = a.checked_add(d);
    if (NOLM_UNLIKELY(r.is_none())) panic_add();
    return *r;
  }
  friend Self operator-(Self a, Duration d) {
    Option<Self> r = a.checked_sub(d);
    if (NOLM_UNLIKELY(r.is_none())) panic_sub();
    return *r;
  }
  Self& operator+=(Duration d) { return self() = self() + d; }
  Self& operator-=(Duration d) { return self() = self() - d; }

  friend constexpr bool operator==(Self a, Self b) { return a.t_ == b.t_; }
  friend constexpr bool operator<(Self a, Self b) { return a.t_ < b.t_; }
  friend constexpr bool operator>(Self a, Self b) { return b.t_ < a.t_; }
  friend constexpr bool operator<=(Self a, Self b) { return !(b.t_ < a.t_); }
  friend constexpr bool operator>=(Self a, Self b) { return !(a.t_ < b.t_); }

  // The clock reading itself.
  constexpr const Timespec& as_timespec() const { return t_; }
  static constexpr Self from_timespec(Timespec t) { return Self(t); }

 protected:
  constexpr explicit TimePoint(Timespec t) : t_(t) {}
  // The span from `earlier` to this point: `Err` (holding the magnitude)
  // when `earlier` is later.
  Result<Duration, Duration> since(const TimePoint& earlier) const {
    return t_.sub_timespec(earlier.t_);
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  Timespec t_;
};
}  // namespace internal

class Instant : public internal::TimePoint<Instant, internal::panic_instant_add_overflow,
                                           internal::panic_instant_sub_overflow> {
 public:
  static Instant now() { return Instant(Timespec::now(CLOCK_MONOTONIC)); }

  // The span since `earlier`, or nothing when `earlier` is later.
  Option<Duration> checked_duration_since(Instant earlier) const {
    Result<Duration, Duration> d = since(earlier);
    if (d.is_err()) return None;
    return d.value();
  }
  // The span since `earlier`, zero when `earlier` is later.
  Duration duration_since(Instant earlier) const {
    return checked_duration_since(earlier).unwrap_or(Duration::ZERO);
  }
  Duration saturating_duration_since(Instant earlier) const { return duration_since(earlier); }
  Duration elapsed() const { return now() - *this; }

  friend Duration operator-(Instant a, Instant b) { return a.duration_since(b); }

 private:
  friend TimePoint;
  constexpr explicit Instant(Timespec t) : TimePoint(t) {}
};
static_assert(sizeof(Instant) == 16);

// `duration_since` of a later time: how much later it was.
class SystemTimeError {
 public:
  constexpr explicit SystemTimeError(Duration d) : d_(d) {}
  constexpr Duration duration() const { return d_; }

 private:
  Duration d_;
};

class SystemTime : public internal::TimePoint<SystemTime, internal::panic_system_time_add_overflow,
                                              internal::panic_system_time_sub_overflow> {
 public:
  static const SystemTime UNIX_EPOCH;

  static SystemTime now() { return SystemTime(Timespec::now(CLOCK_REALTIME)); }

  // The span since `earlier`; a later `earlier` is an error holding the
  // difference the other way round.
  Result<Duration, SystemTimeError> duration_since(SystemTime earlier) const {
    Result<Duration, Duration> d = since(earlier);
    if (d.is_err()) return Err(SystemTimeError(d.error()));
    return Ok(d.value());
  }
  Result<Duration, SystemTimeError> elapsed() const { return now().duration_since(*this); }

 private:
  friend TimePoint;
  constexpr explicit SystemTime(Timespec t) : TimePoint(t) {}
};
static_assert(sizeof(SystemTime) == 16);

inline constexpr SystemTime SystemTime::UNIX_EPOCH = SystemTime(Timespec{0, 0});
inline constexpr SystemTime UNIX_EPOCH = SystemTime::UNIX_EPOCH;

// "second time provided was later than self", written as it is.
NOLM_API core::fmt::Result display_system_time_error(core::fmt::Formatter& f);

}  // namespace nolm::std::time

// "Instant { tv_sec: 5, tv_nsec: 100 }".
template <>
struct nolm::core::fmt::Debug<nolm::std::time::Instant> {
  static Result fmt(const nolm::std::time::Instant& i, Formatter& f) {
    const auto& t = i.as_timespec();
    return f.debug_struct_field2_finish("Instant", "tv_sec", t.tv_sec, "tv_nsec", t.tv_nsec);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::time::SystemTime> {
  static Result fmt(const nolm::std::time::SystemTime& s, Formatter& f) {
    const auto& t = s.as_timespec();
    return f.debug_struct_field2_finish("SystemTime", "tv_sec", t.tv_sec, "tv_nsec", t.tv_nsec);
  }
};
// "SystemTimeError(1.5s)".
template <>
struct nolm::core::fmt::Debug<nolm::std::time::SystemTimeError> {
  static Result fmt(const nolm::std::time::SystemTimeError& e, Formatter& f) {
    const nolm::core::time::Duration d = e.duration();
    return f.debug_tuple_field1_finish("SystemTimeError", d);
  }
};
template <>
struct nolm::core::fmt::Display<nolm::std::time::SystemTimeError> {
  static Result fmt(const nolm::std::time::SystemTimeError&, Formatter& f) {
    return nolm::std::time::display_system_time_error(f);
  }
};
