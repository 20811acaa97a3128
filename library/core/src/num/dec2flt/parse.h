// The grammar pass of float parsing: decimal text (sign already removed) to
// a `Number`, mantissa * 10^exponent with the first 19 significant digits,
// and the special values "inf", "infinity" and "nan".
//
// Grammar (the whole text must match):
//
//   number   = digits [ "." digits ] [ exp ]    at least one digit overall
//   exp      = ("e" | "E") [ "+" | "-" ] digit { digit }
//
// so "1.", ".5" and "5E+3" are numbers and ".", "e5", "1e" and "1e+" are
// not. The exponent's value saturates: once it reaches 65536 further digits
// are read but no longer change it (any such exponent is out of every
// format's range). Digits are taken eight per step where eight bytes remain.
//
// More than 19 significant digits do not fit the 64-bit mantissa: then the
// mantissa keeps the first 19 (at most) and `many_digits` is set, telling
// the caller that the true value lies in [mantissa, mantissa + 1) * 10^e.
#pragma once

#include "core/src/num/dec2flt/common.h"
#include "core/src/option.h"
#include "core/src/primitive.h"

namespace nolm::core::num::dec2flt {

struct Number {
  i64 exponent = 0;
  u64 mantissa = 0;
  bool many_digits = false;
  friend constexpr bool operator==(const Number&, const Number&) = default;
};

namespace parse {

// Accumulates digits from `c` into `mantissa` (wrapping), eight per step
// while eight bytes remain; stops at the first non-digit.
inline void parse_digits(ByteCursor& c, u64& mantissa) {
  while (c.remaining() >= 8) {
    const u64 w = c.read_u64();
    if (!is_8digits(w)) break;
    mantissa = mantissa * 100000000 + parse_8digits(w);
    c.pos += 8;
  }
  while (!c.at_end() && is_digit(*c.pos)) {
    mantissa = mantissa * 10 + static_cast<u64>(*c.pos - '0');
    ++c.pos;
  }
}

// The value of an exponent's digits after "e" and its sign, saturating at
// 65536; false when there is no digit.
inline bool parse_exponent_digits(ByteCursor& c, i64& value) {
  if (c.at_end() || !is_digit(*c.pos)) return false;
  i64 e = 0;
  while (!c.at_end() && is_digit(*c.pos)) {
    if (e < 0x10000) e = 10 * e + (*c.pos - '0');
    ++c.pos;
  }
  value = e;
  return true;
}

// Parses "e[+-]digits" at the cursor if an "e" or "E" is there. Returns false
// when an "e" is not followed by digits.
inline bool parse_scientific(ByteCursor& c, i64& exponent) {
  exponent = 0;
  if ((c.peek() | 0x20) != 'e') return true;
  ++c.pos;
  bool negative = false;
  if (c.peek() == '-' || c.peek() == '+') {
    negative = *c.pos == '-';
    ++c.pos;
  }
  i64 e;
  if (!parse_exponent_digits(c, e)) return false;
  exponent = negative ? -e : e;
  return true;
}

// `text` to a Number, or None when it is not a decimal number.
inline option::Option<Number> parse_number(const u8* text, usize len) {
  ByteCursor c{text, text + len};
  u64 mantissa = 0;

  parse_digits(c, mantissa);
  const usize int_digits = static_cast<usize>(c.pos - text);
  usize frac_digits = 0;
  if (c.peek() == '.') {
    ++c.pos;
    const u8* frac_start = c.pos;
    parse_digits(c, mantissa);
    frac_digits = static_cast<usize>(c.pos - frac_start);
  }
  const usize n_digits = int_digits + frac_digits;
  if (n_digits == 0) return option::None;

  i64 explicit_exponent;
  if (!parse_scientific(c, explicit_exponent)) return option::None;
  if (!c.at_end()) return option::None;

  Number n;
  n.exponent = explicit_exponent - static_cast<i64>(frac_digits);
  n.mantissa = mantissa;
  if (NOLM_LIKELY(n_digits <= 19)) return n;

  // More than 19 digits: leading zeros (and the point between them) are not
  // significant. Count them; if more than 19 significant digits remain,
  // read the digits again from the start, keeping the first ones while the
  // mantissa is below 10^18 (so at most 19 digits).
  usize leading_zeros = 0;
  for (const u8* p = text; p != c.end; ++p) {
    if (*p == '0')
      ++leading_zeros;
    else if (*p != '.')
      break;
  }
  if (n_digits - leading_zeros <= 19) return n;

  constexpr u64 TEN_POW_18 = 1000000000000000000ull;
  u64 m = 0;
  usize taken = 0;  // digit positions consumed, leading zeros included
  const u8* p = text;
  for (; p != c.end; ++p) {
    if (*p == '.') continue;
    if (!is_digit(*p) || m >= TEN_POW_18) break;
    m = m * 10 + static_cast<u64>(*p - '0');
    ++taken;
  }
  // The kept digits stand for all n_digits of them: the value is
  // m * 10^(int_digits - taken + explicit exponent).
  n.mantissa = m;
  n.exponent = explicit_exponent + static_cast<i64>(int_digits) - static_cast<i64>(taken);
  n.many_digits = true;
  return n;
}

// 0 for no special value, 1 for infinity ("inf", "infinity"), 2 for NaN
// ("nan"); ASCII case is ignored and the text must match whole.
inline int parse_inf_nan(const u8* text, usize len) {
  auto lower_equals = [&](const char* word) {
    for (usize i = 0; i < len; ++i)
      if ((text[i] | 0x20) != static_cast<u8>(word[i])) return false;
    return true;
  };
  if (len == 3) {
    if (lower_equals("inf")) return 1;
    if (lower_equals("nan")) return 2;
  } else if (len == 8) {
    if (lower_equals("infinity")) return 1;
  }
  return 0;
}

}  // namespace parse
}  // namespace nolm::core::num::dec2flt
