// Decoding of IEEE 754 binary16, binary32 and binary64 values into the form
// the digit generators work on.
//
// A finite non-zero value becomes `FiniteParts`: the exact value
// mant * 2^exp and the interval (mant - minus) * 2^exp .. (mant + plus) *
// 2^exp of the reals that round to it (end points included when
// `inclusive`, i.e. when the significand is even and round-half-to-even
// would pick it). The interval ends are half-way to the neighbours, which is
// why mant is doubled (or quadrupled at the bottom of a binade, where the
// lower neighbour is twice as close).
//
// binary16 has no portable C++20 type on the supported compilers, so it is
// carried as the bit pattern `nolm::f16`.
#pragma once

#include <bit>

#include "core/src/primitive.h"

namespace nolm::core::num {

// An IEEE 754 binary16 value, by its bit pattern.
struct f16 {
  u16 bits;

  static constexpr f16 from_bits(u16 b) { return f16{b}; }
  constexpr u16 to_bits() const { return bits; }
};
static_assert(sizeof(f16) == 2);

}  // namespace nolm::core::num

namespace nolm {
using core::num::f16;
}

namespace nolm::core::num::flt2dec::decoder {

struct FiniteParts {
  u64 mant;
  u64 minus;
  u64 plus;
  i16 exp;
  bool inclusive;
};

struct FloatCategory {
  enum Kind : u8 { Nan, Infinite, Zero, Finite };
  Kind kind;
  FiniteParts finite;  // meaningful for Finite only
};

// The format constants of each supported type.
template <class T>
struct FloatFormat;
template <>
struct FloatFormat<f16> {
  using Bits = u16;
  static constexpr int FRACTION_BITS = 10;
  static constexpr int EXPONENT_BITS = 5;
  static constexpr int BIAS = 15;
  static constexpr Bits to_bits(f16 v) { return v.bits; }
};
template <>
struct FloatFormat<float> {
  using Bits = u32;
  static constexpr int FRACTION_BITS = 23;
  static constexpr int EXPONENT_BITS = 8;
  static constexpr int BIAS = 127;
  static constexpr Bits to_bits(float v) { return ::std::bit_cast<u32>(v); }
};
template <>
struct FloatFormat<double> {
  using Bits = u64;
  static constexpr int FRACTION_BITS = 52;
  static constexpr int EXPONENT_BITS = 11;
  static constexpr int BIAS = 1023;
  static constexpr Bits to_bits(double v) { return ::std::bit_cast<u64>(v); }
};

struct Decoded {
  bool negative;
  FloatCategory category;
};

template <class T>
constexpr Decoded decode(T v) {
  using F = FloatFormat<T>;
  u64 bits = F::to_bits(v);
  constexpr u64 FRACTION_MASK = (u64{1} << F::FRACTION_BITS) - 1;
  constexpr u64 EXPONENT_MASK = (u64{1} << F::EXPONENT_BITS) - 1;
  constexpr u64 HIDDEN_BIT = u64{1} << F::FRACTION_BITS;
  constexpr int MIN_EXP = 1 - F::BIAS - F::FRACTION_BITS;  // exponent of the subnormals

  bool negative = (bits >> (F::FRACTION_BITS + F::EXPONENT_BITS)) != 0;
  u64 fraction = bits & FRACTION_MASK;
  u64 biased = (bits >> F::FRACTION_BITS) & EXPONENT_MASK;

  FloatCategory c{};
  if (biased == EXPONENT_MASK) {
    c.kind = fraction == 0 ? FloatCategory::Infinite : FloatCategory::Nan;
  } else if (biased == 0 && fraction == 0) {
    c.kind = FloatCategory::Zero;
  } else if (biased == 0) {
    c.kind = FloatCategory::Finite;
    c.finite = {fraction << 1, 1, 1, static_cast<i16>(MIN_EXP - 1), (fraction & 1) == 0};
  } else {
    u64 m = fraction | HIDDEN_BIT;
    int e = static_cast<int>(biased) - F::BIAS - F::FRACTION_BITS;
    bool even = (m & 1) == 0;
    c.kind = FloatCategory::Finite;
    if (m == HIDDEN_BIT) {
      c.finite = {m << 2, 1, 2, static_cast<i16>(e - 2), even};
    } else {
      c.finite = {m << 1, 1, 1, static_cast<i16>(e - 1), even};
    }
  }
  return {negative, c};
}

}  // namespace nolm::core::num::flt2dec::decoder
