// Reference conversions for the float-parsing tests.
//
// binary64 and binary32 come from glibc's strtod and strtof, which round
// correctly for inputs of any length. binary16 has no such peer, so
// `reference_binary16` builds one: strtod gives the correctly rounded
// binary64 value x of the text; every binary16 value and every midpoint
// between neighbours is exactly a binary64 value, so the nearest binary16
// value to the text is the nearest to x, except when x is itself a midpoint
// (the text lies within half a binary64 step of it). Only then is the text
// compared exactly with the midpoint, in big integers, and a true tie goes
// to the even neighbour.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/num/dec2flt/big_uint.h"

namespace dec2flt_test {

inline uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
inline uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}
inline double double_from_bits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}

inline uint64_t strtod_bits(const std::string& s) {
  return bits_of(std::strtod(s.c_str(), nullptr));
}
inline uint32_t strtof_bits(const std::string& s) {
  return bits_of(std::strtof(s.c_str(), nullptr));
}

// The exact value of a decimal text "[+-]digits[.digits][(e|E)[+-]digits]":
// digits * 10^exp10, with the sign returned separately.
struct ExactDecimal {
  bool negative = false;
  BigUint digits;
  long exp10 = 0;
};

inline ExactDecimal exact_decimal(const std::string& s) {
  ExactDecimal d;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  std::string digits;
  long frac = 0;
  bool in_frac = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      in_frac = true;
    } else if (c >= '0' && c <= '9') {
      digits.push_back(c);
      if (in_frac) ++frac;
    } else {
      break;
    }
  }
  long e = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) e = std::strtol(s.c_str() + i + 1, nullptr, 10);
  d.digits = BigUint::from_decimal(digits);
  d.exp10 = e - frac;
  return d;
}

// The binary16 value of bit pattern h (finite), as a double.
inline double binary16_value(uint16_t h) {
  const int exp = (h >> 10) & 0x1F;
  const int frac = h & 0x3FF;
  const double mag = exp == 0 ? std::ldexp(frac, -24) : std::ldexp(1024 + frac, exp - 25);
  return (h & 0x8000) ? -mag : mag;
}

// Compares the text's magnitude with the double m exactly (m >= 0, finite).
inline int compare_text_with(const ExactDecimal& d, double m) {
  if (m == 0) return d.digits.is_zero() ? 0 : 1;
  int e2;
  const double f = std::frexp(m, &e2);  // m = f * 2^e2, 0.5 <= f < 1
  const BigUint mant(static_cast<uint64_t>(std::ldexp(f, 53)));
  return compare_scaled(d.digits, d.exp10, 0, mant, 0, e2 - 53);
}

// The correctly rounded binary16 pattern of a decimal text.
inline uint16_t reference_binary16(const std::string& s) {
  const double x = std::fabs(std::strtod(s.c_str(), nullptr));
  const uint16_t sign = (!s.empty() && s[0] == '-') ? 0x8000 : 0;
  // Largest pattern whose value is <= x; 0x7C00 (infinity) stands for 65536,
  // where the next binade would begin.
  uint16_t lo = 0;
  {
    uint16_t a = 0, b = 0x7C00;  // value(a) <= x < value(b), 65536 for 0x7C00
    if (x >= 65536) return sign | 0x7C00;
    while (b - a > 1) {
      const uint16_t mid = static_cast<uint16_t>((a + b) / 2);
      if (binary16_value(mid) <= x)
        a = mid;
      else
        b = mid;
    }
    lo = a;
  }
  const uint16_t hi = static_cast<uint16_t>(lo + 1);
  const double lo_v = binary16_value(lo);
  const double hi_v = hi == 0x7C00 ? 65536.0 : binary16_value(hi);
  const double mid = (lo_v + hi_v) / 2;  // exact: 12 significant bits
  int c;
  if (x < mid)
    c = -1;
  else if (x > mid)
    c = 1;
  else
    c = compare_text_with(exact_decimal(s), mid);
  uint16_t r;
  if (c < 0)
    r = lo;
  else if (c > 0)
    r = hi;
  else
    r = (lo & 1) ? hi : lo;
  return sign | r;
}

}  // namespace dec2flt_test
