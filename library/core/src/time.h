// `Duration`: a span of time, whole seconds plus nanoseconds.
//
// The nanosecond field is always below 1 000 000 000; `new_` carries any
// excess into the seconds and panics "overflow in Duration::new" when that
// overflows. Arithmetic comes in checked forms (nothing on overflow),
// saturating forms and operators, which panic on overflow. Conversion from
// floating-point seconds rounds to the nearest nanosecond (ties to even)
// and reports negative, too large and NaN inputs as `TryFromFloatSecsError`.
//
// `Debug` picks the largest unit that keeps a non-zero integer part ("s",
// "ms", "µs", "ns"), prints the rest as a decimal fraction without trailing
// zeros, and honours precision (rounding half up), width, fill, alignment
// and the `+` flag:
//
//   1.5 s            -> 1.5s        1 500 000 ns        -> 1.5ms
//   1001 ns          -> 1.001µs     {:.2?} of 1.9999 s  -> 2.00s
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::time {

inline constexpr u32 NANOS_PER_SEC = 1'000'000'000;
inline constexpr u32 NANOS_PER_MILLI = 1'000'000;
inline constexpr u32 NANOS_PER_MICRO = 1'000;
inline constexpr u64 MILLIS_PER_SEC = 1'000;
inline constexpr u64 MICROS_PER_SEC = 1'000'000;

// Why a floating-point number of seconds has no `Duration`.
enum class TryFromFloatSecsErrorKind : u8 {
  Negative = 0,       // below zero
  OverflowOrNan = 1,  // too many seconds for 64 bits, infinite, or NaN
};

struct TryFromFloatSecsError {
  TryFromFloatSecsErrorKind kind;

  // The error's text (its `Display` form without padding).
  NOLM_API Str description() const;
  friend constexpr bool operator==(TryFromFloatSecsError, TryFromFloatSecsError) = default;
};
static_assert(sizeof(TryFromFloatSecsError) == 1);

namespace internal {
// The out-of-line panics of `Duration`.
[[noreturn]] NOLM_API NOLM_COLD void panic_new_overflow();
[[noreturn]] NOLM_API NOLM_COLD void panic_add_overflow();
[[noreturn]] NOLM_API NOLM_COLD void panic_sub_overflow();
[[noreturn]] NOLM_API NOLM_COLD void panic_mul_overflow();
[[noreturn]] NOLM_API NOLM_COLD void panic_div_by_zero();
// Panics with the error's text at the caller's location.
[[noreturn]] NOLM_API NOLM_COLD void panic_float_secs(TryFromFloatSecsError e, const Location& loc);
}  // namespace internal

class Duration {
 public:
  static const Duration ZERO;
  static const Duration MAX;
  static const Duration SECOND;
  static const Duration MILLISECOND;
  static const Duration MICROSECOND;
  static const Duration NANOSECOND;

  constexpr Duration() = default;

  // `nanos` may exceed a second; the excess carries into the seconds.
  static constexpr Duration new_(u64 secs, u32 nanos) {
    if (NOLM_LIKELY(nanos < NANOS_PER_SEC)) return Duration(secs, nanos);
    u64 total;
    if (__builtin_add_overflow(secs, u64(nanos / NANOS_PER_SEC), &total)) {
      internal::panic_new_overflow();
    }
    return Duration(total, nanos % NANOS_PER_SEC);
  }
  static constexpr Duration from_secs(u64 secs) { return Duration(secs, 0); }
  static constexpr Duration from_millis(u64 millis) {
    return Duration(millis / MILLIS_PER_SEC, u32(millis % MILLIS_PER_SEC) * NANOS_PER_MILLI);
  }
  static constexpr Duration from_micros(u64 micros) {
    return Duration(micros / MICROS_PER_SEC, u32(micros % MICROS_PER_SEC) * NANOS_PER_MICRO);
  }
  static constexpr Duration from_nanos(u64 nanos) {
    return Duration(nanos / NANOS_PER_SEC, u32(nanos % NANOS_PER_SEC));
  }

  // Floating-point seconds, rounded to the nearest nanosecond (ties to
  // even). The panicking forms panic with the error's text.
  NOLM_API static Result<Duration, TryFromFloatSecsError> try_from_secs_f64(double secs);
  NOLM_API static Result<Duration, TryFromFloatSecsError> try_from_secs_f32(float secs);
  static Duration from_secs_f64(double secs, const Location& loc = Location::caller()) {
    return unwrap_float(try_from_secs_f64(secs), loc);
  }
  static Duration from_secs_f32(float secs, const Location& loc = Location::caller()) {
    return unwrap_float(try_from_secs_f32(secs), loc);
  }

  constexpr bool is_zero() const { return secs_ == 0 && nanos_ == 0; }
  constexpr u64 as_secs() const { return secs_; }
  constexpr u32 subsec_millis() const { return nanos_ / NANOS_PER_MILLI; }
  constexpr u32 subsec_micros() const { return nanos_ / NANOS_PER_MICRO; }
  constexpr u32 subsec_nanos() const { return nanos_; }
  constexpr u128 as_millis() const {
    return u128(secs_) * MILLIS_PER_SEC + nanos_ / NANOS_PER_MILLI;
  }
  constexpr u128 as_micros() const {
    return u128(secs_) * MICROS_PER_SEC + nanos_ / NANOS_PER_MICRO;
  }
  constexpr u128 as_nanos() const { return u128(secs_) * NANOS_PER_SEC + nanos_; }
  constexpr double as_secs_f64() const { return double(secs_) + double(nanos_) / NANOS_PER_SEC; }
  constexpr float as_secs_f32() const { return float(secs_) + float(nanos_) / NANOS_PER_SEC; }

  Option<Duration> checked_add(Duration rhs) const {
    u64 secs;
    if (__builtin_add_overflow(secs_, rhs.secs_, &secs)) return None;
    u32 nanos = nanos_ + rhs.nanos_;
    if (nanos >= NANOS_PER_SEC) {
      nanos -= NANOS_PER_SEC;
      if (__builtin_add_overflow(secs, u64(1), &secs)) return None;
    }
    return Duration(secs, nanos);
  }
  Option<Duration> checked_sub(Duration rhs) const {
    u64 secs;
    if (__builtin_sub_overflow(secs_, rhs.secs_, &secs)) return None;
    u32 nanos;
    if (nanos_ >= rhs.nanos_) {
      nanos = nanos_ - rhs.nanos_;
    } else {
      if (__builtin_sub_overflow(secs, u64(1), &secs)) return None;
      nanos = nanos_ + NANOS_PER_SEC - rhs.nanos_;
    }
    return Duration(secs, nanos);
  }
  Option<Duration> checked_mul(u32 rhs) const {
    u64 total_nanos = u64(nanos_) * rhs;
    u64 secs;
    if (__builtin_mul_overflow(secs_, u64(rhs), &secs)) return None;
    if (__builtin_add_overflow(secs, total_nanos / NANOS_PER_SEC, &secs)) return None;
    return Duration(secs, u32(total_nanos % NANOS_PER_SEC));
  }
  Option<Duration> checked_div(u32 rhs) const {
    if (rhs == 0) return None;
    u64 secs = secs_ / rhs;
    u64 carry = secs_ - secs * rhs;  // below rhs, so carry * 10^9 fits
    u64 nanos = nanos_ / rhs + carry * NANOS_PER_SEC / rhs;
    return Duration(secs + nanos / NANOS_PER_SEC, u32(nanos % NANOS_PER_SEC));
  }

  Duration saturating_add(Duration rhs) const { return checked_add(rhs).unwrap_or(MAX); }
  Duration saturating_sub(Duration rhs) const { return checked_sub(rhs).unwrap_or(ZERO); }
  Duration saturating_mul(u32 rhs) const { return checked_mul(rhs).unwrap_or(MAX); }
  Duration abs_diff(Duration other) const { return *this >= other ? *this - other : other - *this; }

  Duration mul_f64(double rhs, const Location& loc = Location::caller()) const {
    return from_secs_f64(rhs * as_secs_f64(), loc);
  }
  Duration div_f64(double rhs, const Location& loc = Location::caller()) const {
    return from_secs_f64(as_secs_f64() / rhs, loc);
  }

  friend Duration operator+(Duration a, Duration b) {
    Option<Duration> r = a.checked_add(b);
    if (NOLM_UNLIKELY(r.is_none())) internal::panic_add_overflow();
    return *r;
  }
  friend Duration operator-(Duration a, Duration b) {
    Option<Duration> r = a.checked_sub(b);
    if (NOLM_UNLIKELY(r.is_none())) internal::panic_sub_overflow();
    return *r;
  }
  friend Duration operator*(Duration a, u32 b) {
    Option<Duration> r = a.checked_mul(b);
    if (NOLM_UNLIKELY(r.is_none())) internal::panic_mul_overflow();
    return *r;
  }
  friend Duration operator*(u32 a, Duration b) { return b * a; }
  friend Duration operator/(Duration a, u32 b) {
    if (NOLM_UNLIKELY(b == 0)) internal::panic_div_by_zero();
    return *a.checked_div(b);
  }
  Duration& operator+=(Duration rhs) { return *this = *this + rhs; }
  Duration& operator-=(Duration rhs) { return *this = *this - rhs; }
  Duration& operator*=(u32 rhs) { return *this = *this * rhs; }
  Duration& operator/=(u32 rhs) { return *this = *this / rhs; }

  friend constexpr bool operator==(Duration a, Duration b) {
    return a.secs_ == b.secs_ && a.nanos_ == b.nanos_;
  }
  friend constexpr bool operator<(Duration a, Duration b) {
    return a.secs_ != b.secs_ ? a.secs_ < b.secs_ : a.nanos_ < b.nanos_;
  }
  friend constexpr bool operator>(Duration a, Duration b) { return b < a; }
  friend constexpr bool operator<=(Duration a, Duration b) { return !(b < a); }
  friend constexpr bool operator>=(Duration a, Duration b) { return !(a < b); }

 private:
  constexpr Duration(u64 secs, u32 nanos) : secs_(secs), nanos_(nanos) {}

  static Duration unwrap_float(Result<Duration, TryFromFloatSecsError>&& r, const Location& loc) {
    if (NOLM_UNLIKELY(r.is_err())) internal::panic_float_secs(r.error(), loc);
    return r.value();
  }

  u64 secs_ = 0;
  u32 nanos_ = 0;  // always below NANOS_PER_SEC
};
static_assert(sizeof(Duration) == 16 && alignof(Duration) == 8);

inline constexpr Duration Duration::ZERO = Duration(0, 0);
inline constexpr Duration Duration::MAX = Duration(~u64(0), NANOS_PER_SEC - 1);
inline constexpr Duration Duration::SECOND = Duration(1, 0);
inline constexpr Duration Duration::MILLISECOND = Duration(0, NANOS_PER_MILLI);
inline constexpr Duration Duration::MICROSECOND = Duration(0, NANOS_PER_MICRO);
inline constexpr Duration Duration::NANOSECOND = Duration(0, 1);

// The Debug form described at the top of this file.
NOLM_API fmt::Result debug_fmt(const Duration& d, fmt::Formatter& f);

// Writes `prefix`, `integer_part`, the decimal fraction `fractional_part`
// (whose first digit is `fractional_part / divisor`) and `postfix`, with the
// rounding, precision and padding rules of Duration's Debug form.
NOLM_API fmt::Result fmt_decimal(fmt::Formatter& f, u64 integer_part, u32 fractional_part,
                                 u32 divisor, Str prefix, Str postfix);

}  // namespace nolm::core::time

template <>
struct nolm::core::fmt::Debug<nolm::core::time::Duration> {
  static Result fmt(const nolm::core::time::Duration& d, Formatter& f) {
    return nolm::core::time::debug_fmt(d, f);
  }
};

// The error's text, padded by the formatter's width and alignment.
template <>
struct nolm::core::fmt::Display<nolm::core::time::TryFromFloatSecsError> {
  static Result fmt(const nolm::core::time::TryFromFloatSecsError& e, Formatter& f) {
    return f.pad(e.description());
  }
};

// "Negative" / "OverflowOrNan".
template <>
struct nolm::core::fmt::Debug<nolm::core::time::TryFromFloatSecsErrorKind> {
  static Result fmt(const nolm::core::time::TryFromFloatSecsErrorKind& k, Formatter& f) {
    return f.write_str(k == nolm::core::time::TryFromFloatSecsErrorKind::Negative
                           ? Str("Negative")
                           : Str("OverflowOrNan"));
  }
};
// "TryFromFloatSecsError { kind: Negative }".
template <>
struct nolm::core::fmt::Debug<nolm::core::time::TryFromFloatSecsError> {
  static Result fmt(const nolm::core::time::TryFromFloatSecsError& e, Formatter& f) {
    return f.debug_struct_field1_finish("TryFromFloatSecsError", "kind", e.kind);
  }
};
