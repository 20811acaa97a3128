/*
 * Renders a decoded float as a sign and a short list of parts: literal text, digit runs, zero runs
 * and an exponent number. The four to_* functions share one path: check the array sizes, choose
 * the sign, return early for NaN, infinity and zero, have a strategy write digits into `buf`, then
 * lay them out with digits_to_dec_str or digits_to_exp_str. Between those stages the value is
 * 0.d1d2... * 10^exp, so 12.5 is "125" with exp 2. Padding is kept as a count of zeros and takes
 * no room in `buf`.
 */
#include "core/src/num/flt2dec/mod.h"

#include "core/src/num/flt2dec/strategy/grisu.h"
#include "core/src/num/flt2dec/strategy/interval.h"
#include "core/src/panicking.h"

namespace nolm::core::num::flt2dec {

using decoder::Decoded;
using decoder::FloatCategory;
using fmt::Part;

namespace {

[[noreturn]] NOLM_COLD void fail(Str text) {
  panicking::panic(text);
}

// `n` excludes the terminating NUL and has to be kept equal to the literal's length by hand.
inline Part text(const char* s, usize n) {
  return Part::bytes(reinterpret_cast<const u8*>(s), n);
}

// Both layouts rely on a non-zero first digit; the length is tested first because buf[0] is read
// next.
inline void check_digits(const u8* buf, usize len) {
  if (len == 0) fail("assertion failed: !buf.is_empty()");
  if (!(buf[0] > '0')) fail("assertion failed: buf[0] > b'0'");
}

inline fmt::Formatted formatted(Str sign, const Part* parts, usize n) {
  return fmt::Formatted{sign, parts, n};
}

// Zero in decimal with f fraction digits: "0" or "0." and f zeros.
inline usize decimal_zero(usize frac_digits, Part* parts) {
  if (frac_digits > 0) {
    parts[0] = text("0.", 2);
    parts[1] = Part::zeros(frac_digits);
    return 2;
  }
  parts[0] = text("0", 1);
  return 1;
}

// NaN and infinity: one part; returns 0 for the other categories.
inline usize special(const Decoded& v, Part* parts) {
  if (v.category.kind == FloatCategory::Nan) {
    parts[0] = text("NaN", 3);
    return 1;
  }
  if (v.category.kind == FloatCategory::Infinite) {
    parts[0] = text("inf", 3);
    return 1;
  }
  return 0;
}

}  // namespace

// NaN has no sign even if its sign bit is set. Negative zero and negative infinity do get "-",
// since only the sign bit is tested, and MinusPlus puts "+" on every other non-NaN value.
Str determine_sign(Sign sign, const Decoded& decoded) {
  if (decoded.category.kind == FloatCategory::Nan) return Str();
  if (decoded.negative) return Str("-");
  return sign == Sign::MinusPlus ? Str("+") : Str();
}

// Lays out 0.d1d2... * 10^exp without an exponent, choosing the case by where the point falls.
// `frac_digits` is a minimum: it adds zeros but cuts no digits. For example "1234" with exp 2 and
// frac_digits 3 gives "12", ".", "34" and one zero, or 12.340.
usize digits_to_dec_str(const u8* buf, usize len, i16 exp, usize frac_digits, Part* parts,
                        usize parts_len) {
  check_digits(buf, len);
  if (!(parts_len >= 4)) fail("assertion failed: parts.len() >= 4");

  if (exp <= 0) {
    // 0.[000][ddd][000]
    usize minus_exp = static_cast<usize>(-static_cast<i32>(exp));
    parts[0] = text("0.", 2);
    parts[1] = Part::zeros(minus_exp);
    parts[2] = Part::bytes(buf, len);
    // Comparing in two steps keeps the unsigned subtraction from wrapping when there are more
    // digits than frac_digits. With "5", exp -2 and frac_digits 4, 3 > 2 leaves one zero: 0.0050.
    if (frac_digits > len && frac_digits - len > minus_exp) {
      parts[3] = Part::zeros(frac_digits - len - minus_exp);
      return 4;
    }
    return 3;
  }
  usize e = static_cast<usize>(exp);
  if (e < len) {
    // ddd.ddd[000]
    parts[0] = Part::bytes(buf, e);
    parts[1] = text(".", 1);
    parts[2] = Part::bytes(buf + e, len - e);
    if (frac_digits > len - e) {
      parts[3] = Part::zeros(frac_digits - (len - e));
      return 4;
    }
    return 3;
  }
  // ddd[000][.000]
  parts[0] = Part::bytes(buf, len);
  // When exp equals len this is a run of no zeros; it stays in the list so the later parts keep
  // fixed positions.
  parts[1] = Part::zeros(e - len);
  if (frac_digits > 0) {
    parts[2] = text(".", 1);
    parts[3] = Part::zeros(frac_digits);
    return 4;
  }
  return 2;
}

// Puts one digit before the point and pads to `min_ndigits` significant digits. The longest result
// is digit, point, rest, zeros, marker and exponent, hence the six parts required. "5" with exp 1
// and min_ndigits 3 gives 5.00e0.
usize digits_to_exp_str(const u8* buf, usize len, i16 exp, usize min_ndigits, bool upper,
                        Part* parts, usize parts_len) {
  check_digits(buf, len);
  if (!(parts_len >= 6)) fail("assertion failed: parts.len() >= 6");

  usize n = 0;
  parts[n++] = Part::bytes(buf, 1);
  if (len > 1 || min_ndigits > 1) {
    parts[n++] = text(".", 1);
    // Empty when there is a single digit and the point is there only for the padding.
    parts[n++] = Part::bytes(buf + 1, len - 1);
    if (min_ndigits > len) parts[n++] = Part::zeros(min_ndigits - len);
  }
  // 0.d1d2.. * 10^exp = d1.d2.. * 10^(exp - 1); in 32 bits so that the
  // most negative exp cannot overflow.
  i32 e = static_cast<i32>(exp) - 1;
  if (e < 0) {
    parts[n++] = upper ? text("E-", 2) : text("e-", 2);
    // The smallest exp, -32768, gives e = -32769, and 32769 still fits in a u16.
    parts[n++] = Part::number(static_cast<u16>(-e));
  } else {
    parts[n++] = upper ? text("E", 1) : text("e", 1);
    parts[n++] = Part::number(static_cast<u16>(e));
  }
  return n;
}

fmt::Formatted to_shortest_str(const Decoded& v, Sign sign, usize frac_digits, u8* buf,
                               usize buf_len, Part* parts, usize parts_len) {
  if (!(parts_len >= 4)) fail("assertion failed: parts.len() >= 4");
  if (!(buf_len >= MAX_SIG_DIGITS)) fail("assertion failed: buf.len() >= MAX_SIG_DIGITS");
  Str s = determine_sign(sign, v);
  if (usize n = special(v, parts)) return formatted(s, parts, n);
  if (v.category.kind == FloatCategory::Zero)
    return formatted(s, parts, decimal_zero(frac_digits, parts));
  // The shortest digits may be fewer than frac_digits asks for; digits_to_dec_str adds the zeros.
  Digits d = strategy::interval::format_shortest(v.category.finite, buf, buf_len);
  return formatted(s, parts, digits_to_dec_str(buf, d.len, d.exp, frac_digits, parts, parts_len));
}

fmt::Formatted to_shortest_exp_str(const Decoded& v, Sign sign, bool upper, u8* buf, usize buf_len,
                                   Part* parts, usize parts_len) {
  if (!(parts_len >= 6)) fail("assertion failed: parts.len() >= 6");
  if (!(buf_len >= MAX_SIG_DIGITS)) fail("assertion failed: buf.len() >= MAX_SIG_DIGITS");
  Str s = determine_sign(sign, v);
  if (usize n = special(v, parts)) return formatted(s, parts, n);
  if (v.category.kind == FloatCategory::Zero) {
    parts[0] = upper ? text("0E0", 3) : text("0e0", 3);
    return formatted(s, parts, 1);
  }
  Digits d = strategy::interval::format_shortest(v.category.finite, buf, buf_len);
  // A minimum of 0 means no padding, so a single digit is printed without a point, as in 1e0.
  return formatted(s, parts, digits_to_exp_str(buf, d.len, d.exp, 0, upper, parts, parts_len));
}

fmt::Formatted to_exact_exp_str(const Decoded& v, Sign sign, usize ndigits, bool upper, u8* buf,
                                usize buf_len, Part* parts, usize parts_len) {
  if (!(parts_len >= 6)) fail("assertion failed: parts.len() >= 6");
  if (!(ndigits > 0)) fail("assertion failed: ndigits > 0");
  Str s = determine_sign(sign, v);
  if (usize n = special(v, parts)) return formatted(s, parts, n);
  if (v.category.kind == FloatCategory::Zero) {
    if (ndigits > 1) {
      parts[0] = text("0.", 2);
      parts[1] = Part::zeros(ndigits - 1);
      parts[2] = upper ? text("E0", 2) : text("e0", 2);
      return formatted(s, parts, 3);
    }
    parts[0] = upper ? text("0E0", 3) : text("0e0", 3);
    return formatted(s, parts, 1);
  }
  const decoder::FiniteParts& f = v.category.finite;
  usize maxlen = estimate_max_buf_len(f.exp);
  // Either bound is enough, because `trunc` below is the smaller of the two and is the length
  // given to format_exact.
  if (!(buf_len >= ndigits || buf_len >= maxlen))
    fail("assertion failed: buf.len() >= ndigits || buf.len() >= maxlen");
  // No more digits than the expansion can have; the rest are zeros.
  usize trunc = ndigits < maxlen ? ndigits : maxlen;
  // With the limit at INT16_MIN, `trunc` rather than a decimal position decides where the digits
  // end. Passing ndigits on as the minimum then fills in whatever `trunc` cut off.
  Digits d = strategy::grisu::format_exact(f, buf, trunc, INT16_MIN);
  return formatted(s, parts,
                   digits_to_exp_str(buf, d.len, d.exp, ndigits, upper, parts, parts_len));
}

// Rounds at a decimal position instead of a digit count: `limit` is the exponent of the last
// wanted place, -2 for two fraction digits. The whole expansion must fit in `buf`, as the digit
// count is not known beforehand.
fmt::Formatted to_exact_fixed_str(const Decoded& v, Sign sign, usize frac_digits, u8* buf,
                                  usize buf_len, Part* parts, usize parts_len) {
  if (!(parts_len >= 4)) fail("assertion failed: parts.len() >= 4");
  Str s = determine_sign(sign, v);
  if (usize n = special(v, parts)) return formatted(s, parts, n);
  if (v.category.kind == FloatCategory::Zero)
    return formatted(s, parts, decimal_zero(frac_digits, parts));
  const decoder::FiniteParts& f = v.category.finite;
  usize maxlen = estimate_max_buf_len(f.exp);
  if (!(buf_len >= maxlen)) fail("assertion failed: buf.len() >= maxlen");
  // A huge fraction count is limited by maxlen anyway.
  i16 limit = frac_digits < 0x8000 ? static_cast<i16>(-static_cast<i32>(frac_digits)) : INT16_MIN;
  Digits d = strategy::grisu::format_exact(f, buf, maxlen, limit);
  // With two fraction digits, 0.004 comes back with exp -2, equal to the limit, and prints as
  // 0.00, whereas 0.006 rounds up to "1" with exp -1 and prints as 0.01. This test must precede
  // digits_to_dec_str, which panics on an empty digit buffer.
  if (d.exp <= limit) {
    // Nothing survives at or above the last requested position: zero, with
    // the value's sign.
    return formatted(s, parts, decimal_zero(frac_digits, parts));
  }
  return formatted(s, parts, digits_to_dec_str(buf, d.len, d.exp, frac_digits, parts, parts_len));
}

}  // namespace nolm::core::num::flt2dec
