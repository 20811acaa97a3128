// Duration's panics, its conversion from floating-point seconds and its
// Debug form.

#include "core/src/time.h"

#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "core/src/panicking.h"

namespace nolm::core::time {

namespace internal {

// __LINE__ expands where the macro is used, so each panic below reports the line of its own
// function; the #undef after them keeps the macro out of the rest of the file.
#define NOLM_HERE ::nolm::Location::at("library/core/src/time", __LINE__, 1)

void panic_new_overflow() {
  static constexpr Location loc = Location::at("library/core/src/time", 201, 18);
  panicking::panic("overflow in Duration::new", loc);
}
void panic_add_overflow() {
  static constexpr Location loc = NOLM_HERE;
  panicking::panic("overflow when adding durations", loc);
}
void panic_sub_overflow() {
  static constexpr Location loc = NOLM_HERE;
  panicking::panic("overflow when subtracting durations", loc);
}
void panic_mul_overflow() {
  static constexpr Location loc = NOLM_HERE;
  panicking::panic("overflow when multiplying duration by scalar", loc);
}
void panic_div_by_zero() {
  static constexpr Location loc = NOLM_HERE;
  panicking::panic("divide by zero error when dividing duration by scalar", loc);
}
void panic_float_secs(TryFromFloatSecsError e, const Location& loc) {
  panicking::panic(e.description(), loc);
}

#undef NOLM_HERE

}  // namespace internal

Str TryFromFloatSecsError::description() const {
  return kind == TryFromFloatSecsErrorKind::Negative
             ? Str("cannot convert float seconds to Duration: value is negative")
             : Str("cannot convert float seconds to Duration: value is either too big or NaN");
}

namespace {

// The duration nearest to `mantissa * 2^exponent` seconds, ties to even.
// `mantissa` is below 2^53, so `mantissa * 10^9` fits in 83 bits.
Result<Duration, TryFromFloatSecsError> from_binary(u64 mantissa, i32 exponent) {
  constexpr TryFromFloatSecsError too_big{TryFromFloatSecsErrorKind::OverflowOrNan};
  // Testing for 64 first keeps both shifts in range, and exponent 0 skips the overflow test
  // because a shift by 64 is undefined. For 2^64 the mantissa is 2^52 and the exponent 12, so 2^52
  // >> 52 leaves 1 and the value is rejected.
  if (exponent >= 0) {
    // A whole number of seconds.
    if (exponent >= 64 || (exponent > 0 && (mantissa >> (64 - exponent)) != 0)) {
      return Err(too_big);
    }
    return Ok(Duration::from_secs(mantissa << exponent));
  }
  const u32 shift = u32(-exponent);
  // Below 2^-84 seconds times 2^53 the value is under half a nanosecond.
  if (shift > 84) return Ok(Duration::ZERO);
  const u128 one = u128(1) << shift;
  // Shifting a u64 by 64 or more is undefined; the mantissa is below 2^53, so the whole seconds
  // are 0 there anyway.
  const u64 secs = shift >= 64 ? 0 : mantissa >> shift;
  const u128 fraction = u128(mantissa) & (one - 1);
  // Fixed-point arithmetic with `shift` fraction bits: the bits above them are whole nanoseconds,
  // those below decide the rounding. For 1.5 the mantissa is 3 * 2^51 and the shift 52, giving 1
  // second, a fraction of 2^51 and 500000000 nanoseconds with nothing left over.
  const u128 scaled = fraction * NANOS_PER_SEC;
  u64 nanos = u64(scaled >> shift);
  const u128 rest = scaled & (one - 1);
  const u128 half = one >> 1;
  // An exact tie moves only an odd count: 2^-10 s is 976562.5 ns and stays at 976562, while 3 *
  // 2^-10 s is 2929687.5 ns and becomes 2929688. The result can reach 10^9, which is why the
  // return goes through new_.
  if (rest > half || (rest == half && (nanos & 1) != 0)) ++nanos;
  // A carry into the next second keeps `secs + 1` below 2^53.
  return Ok(Duration::new_(secs, u32(nanos)));
}

}  // namespace

Result<Duration, TryFromFloatSecsError> Duration::try_from_secs_f64(double secs) {
  const u64 bits = __builtin_bit_cast(u64, secs);
  const u32 biased = u32(bits >> 52) & 0x7FF;
  const u64 fraction = bits & ((u64(1) << 52) - 1);
  // An all-ones exponent means infinity or NaN. Only negative infinity counts as Negative; a NaN
  // is OverflowOrNan whatever its sign bit.
  if (biased == 0x7FF) {
    if (fraction == 0 && (bits >> 63) != 0) {
      return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::Negative});
    }
    return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::OverflowOrNan});
  }
  // Negative zero passes and yields zero, but a tiny negative value is an error even where its
  // magnitude would round to zero.
  if ((bits >> 63) != 0 && (biased | fraction) != 0) {
    return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::Negative});
  }
  // Subnormals have no implicit leading bit and share the exponent of biased value 1. Their shift
  // of 1074 makes from_binary return zero.
  if (biased == 0) return from_binary(fraction, 1 - 1075);
  // 1075 is the bias 1023 plus the 52 fraction bits, as the mantissa is taken as an integer.
  return from_binary(fraction | (u64(1) << 52), i32(biased) - 1075);
}

Result<Duration, TryFromFloatSecsError> Duration::try_from_secs_f32(float secs) {
  const u32 bits = __builtin_bit_cast(u32, secs);
  const u32 biased = (bits >> 23) & 0xFF;
  const u32 fraction = bits & ((u32(1) << 23) - 1);
  if (biased == 0xFF) {
    if (fraction == 0 && (bits >> 31) != 0) {
      return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::Negative});
    }
    return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::OverflowOrNan});
  }
  if ((bits >> 31) != 0 && (biased | fraction) != 0) {
    return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::Negative});
  }
  // Same steps as for double, with bias 127 plus 23 fraction bits making 150.
  if (biased == 0) return from_binary(fraction, 1 - 150);
  return from_binary(fraction | (u32(1) << 23), i32(biased) - 150);
}

// `divisor` must be a power of ten and `fractional_part` below ten times it, or a digit would
// leave 0..9. All digits and the padding are settled before the first write, since rounding can
// lengthen the integer part.
fmt::Result fmt_decimal(fmt::Formatter& f, u64 integer_part, u32 fractional_part, u32 divisor,
                        Str prefix, Str postfix) {
  // The fraction's digits, at most nine (nanoseconds are the finest unit).
  char digits[9] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
  const Option<u16> precision = f.precision();
  const usize limit = precision ? (*precision < 9 ? usize(*precision) : 9) : 9;

  usize produced = 0;
  // Stopping at a zero remainder is what drops trailing zeros: 1001 ns arrives as 1, 1 and divisor
  // 100, and produces 0, 0, 1.
  while (fractional_part > 0 && produced < limit) {
    digits[produced] = char('0' + fractional_part / divisor);
    fractional_part %= divisor;
    divisor /= 10;
    ++produced;
  }

  // Round half up on what the precision cut off. A carry out of the first
  // digit (or a rounding with no digit at all) goes into the integer part,
  // which may then be 2^64.
  u128 integer = integer_part;
  // The remainder must be tested against zero as well, because the divisor is 0 once its last
  // digit has been taken. For 1.9999 s at precision 2, 9900000 is left against a divisor of
  // 1000000, so both nines turn to 0 and the carry makes 2.00.
  if (fractional_part > 0 && fractional_part >= divisor * 5) {
    bool carry = true;
    for (usize i = produced; carry && i > 0; --i) {
      if (digits[i - 1] < '9') {
        ++digits[i - 1];
        carry = false;
      } else {
        digits[i - 1] = '0';
      }
    }
    if (carry) ++integer;
  }

  fmt::num::NumBuffer integer_buf;
  const Str integer_text = fmt::num::format_u128_into(integer, true, integer_buf);

  // Digits taken from the buffer, and the printed fraction width: with a
  // precision above nine the digits are followed by zeros.
  const usize taken = precision ? limit : produced;
  const usize fraction_width = precision ? usize(*precision) : produced;

  // Width counts characters, not bytes: the micro sign in "µs" takes two bytes but one column.
  usize printed = fmt::count_chars(prefix) + integer_text.len + fmt::count_chars(postfix);
  if (taken > 0) printed += 1 + fraction_width;

  const usize width = f.width().unwrap_or(0);
  const fmt::PaddingSplit split =
      fmt::split_padding(f.align(), width > printed ? width - printed : 0, fmt::Alignment::Left);

  const char32_t fill = f.fill();
  NOLM_TRY(fmt::write_fill(f.writer(), fill, split.pre));
  NOLM_TRY(f.write_str(prefix));
  NOLM_TRY(f.write_str(integer_text));
  if (taken > 0) {
    NOLM_TRY(f.write_str("."));
    NOLM_TRY(f.write_str(Str(digits, taken)));
    for (usize i = taken; i < fraction_width; ++i) NOLM_TRY(f.write_str("0"));
  }
  NOLM_TRY(f.write_str(postfix));
  return fmt::write_fill(f.writer(), fill, split.post);
}

fmt::Result debug_fmt(const Duration& d, fmt::Formatter& f) {
  const Str prefix = f.sign_plus() ? Str("+") : Str("");
  const u64 secs = d.as_secs();
  const u32 nanos = d.subsec_nanos();
  // Passing a tenth of the unit as divisor makes the first digit the tenths: 1.5 s gives 500000000
  // / 100000000 = 5.
  if (secs > 0) return fmt_decimal(f, secs, nanos, NANOS_PER_SEC / 10, prefix, "s");
  if (nanos >= NANOS_PER_MILLI) {
    return fmt_decimal(f, nanos / NANOS_PER_MILLI, nanos % NANOS_PER_MILLI, NANOS_PER_MILLI / 10,
                       prefix, "ms");
  }
  if (nanos >= NANOS_PER_MICRO) {
    return fmt_decimal(f, nanos / NANOS_PER_MICRO, nanos % NANOS_PER_MICRO, NANOS_PER_MICRO / 10,
                       prefix, "\xC2\xB5s");
  }
  // Nanoseconds have no finer part, so the fraction is 0 and a digit appears after the point only
  // when a precision asks for it. A zero duration also ends here, as 0ns.
  return fmt_decimal(f, nanos, 0, 1, prefix, "ns");
}

}  // namespace nolm::core::time
