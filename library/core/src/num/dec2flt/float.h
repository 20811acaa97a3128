// The three binary formats that decimal text converts to, described by one
// traits struct each: `RawFloat<double>`, `RawFloat<float>` and
// `RawFloat<Binary16>`.
//
// Every constant the conversion needs lives here, so the parsing code is
// written once against `F = RawFloat<T>`:
//
//   constant                        binary16   binary32   binary64
//   SIG_BITS (explicit bits)        10         23         52
//   MINIMUM_EXPONENT                -15        -127       -1023
//   INFINITE_POWER                  31         255        2047
//   MAX_MANTISSA_FAST_PATH          2^11       2^24       2^53
//   fast-path exponents             -4..4      -10..10    -22..22
//   MAX_EXPONENT_DISGUISED          7          17         37
//   SMALLEST/LARGEST_POWER_OF_TEN   -27/4      -65/38     -342/308
//   round-to-even window            -22..      -17..10    -4..23
//
// A traits struct also performs the fast path's single rounding step
// (`fast_path`) and builds a value from its bit pattern.
//
// binary16 values are held in `Binary16`, the library's binary16 type
// `nolm::f16` (a 16-bit wrapper around the bit pattern, since Clang 14 has no
// `_Float16` on x86-64). Switching to another storage type is the one `using`
// line below: the type must be trivially copyable and 2 bytes, as values are
// made with `__builtin_bit_cast`.
// The binary16 fast path computes in binary32 and then rounds to binary16:
// binary32 carries 24 >= 2 * 11 + 2 significand bits, so a correctly rounded
// binary32 product or quotient rounded again to binary16 is the correctly
// rounded binary16 result (no double-rounding error is possible).
#pragma once

#include <limits>

#include "core/src/num/flt2dec/decoder.h"
#include "core/src/primitive.h"
#include "core/src/num/int_pow10.h"

namespace nolm::core::num::dec2flt {

// The binary16 storage type: the only line to change for another one.
using Binary16 = num::f16;
static_assert(sizeof(Binary16) == 2);

// Rounds a binary32 value to the nearest binary16 value, ties to even, and
// returns its bit pattern. Out-of-range values become infinity; NaN stays a
// quiet NaN.
constexpr u16 binary16_bits_from_f32(float v) {
  const u32 x = __builtin_bit_cast(u32, v);
  const u16 sign = static_cast<u16>((x >> 16) & 0x8000);
  const i32 exp = static_cast<i32>((x >> 23) & 0xFF);
  u32 sig = x & 0x7FFFFF;
  if (exp == 0xFF) return static_cast<u16>(sign | 0x7C00 | (sig != 0 ? 0x200 : 0));
  // Unbiased exponent of the binary32 value; binary16 normals have -14..15.
  const i32 e = exp - 127;
  if (e > 15) return sign | 0x7C00;
  if (exp != 0) sig |= 0x800000;
  // Number of low bits of `sig` (24 significant bits) to drop: 13 for a
  // binary16 normal, more below 2^-14, where the result is subnormal.
  i32 drop = e >= -14 ? 13 : 13 + (-14 - e);
  if (drop > 25) return sign;  // below half the smallest subnormal (or zero)
  u32 kept = sig >> drop;
  const u32 rest = sig & ((1u << drop) - 1);
  const u32 half = 1u << (drop - 1);
  if (rest > half || (rest == half && (kept & 1))) ++kept;
  // `kept` holds the significand with its hidden bit for normals; adding the
  // biased exponent field lets a carry out of the significand step the
  // exponent (up to infinity) by itself.
  if (e >= -14) return static_cast<u16>(sign + ((e + 14) << 10) + kept);
  return static_cast<u16>(sign + kept);  // subnormal; a carry makes it the smallest normal
}

// The exact binary16 pattern of an integer 1 <= n < 2^16 that has at most 11
// significant bits.
constexpr u16 binary16_bits_of_exact_integer(u32 n) {
  i32 top = 31 - __builtin_clz(n);
  u32 sig = top >= 10 ? n >> (top - 10) : n << (10 - top);
  return static_cast<u16>(((top + 15) << 10) | (sig & 0x3FF));
}

template <class T>
struct RawFloat;

// Constants shared by every traits struct, given the explicit significand
// bits and the biased exponent's width.
template <class Value_, class Bits_, int SigBits, int ExpBits>
struct RawFloatBase {
  using Value = Value_;
  using Bits = Bits_;
  static constexpr int SIG_BITS = SigBits;
  static constexpr int MINIMUM_EXPONENT = -((1 << (ExpBits - 1)) - 1);
  static constexpr int INFINITE_POWER = (1 << ExpBits) - 1;
  static constexpr Bits SIGN_MASK = Bits(1) << (SigBits + ExpBits);
  static constexpr u64 MAX_MANTISSA_FAST_PATH = u64(2) << SigBits;
  static constexpr Bits INFINITY_BITS = static_cast<Bits>(Bits(INFINITE_POWER) << SigBits);
  // Quiet NaN: exponent all ones, top fraction bit set, the rest zero.
  static constexpr Bits NAN_BITS = static_cast<Bits>(INFINITY_BITS | (Bits(1) << (SigBits - 1)));
};

template <>
struct RawFloat<double> : RawFloatBase<double, u64, 52, 11> {
  static constexpr i64 MIN_EXPONENT_FAST_PATH = -22;
  static constexpr i64 MAX_EXPONENT_FAST_PATH = 22;
  static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 37;
  static constexpr i64 SMALLEST_POWER_OF_TEN = -342;
  static constexpr i64 LARGEST_POWER_OF_TEN = 308;
  static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -4;
  static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = 23;

  static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // 10^e, exact, for 0 <= e <= MAX_EXPONENT_FAST_PATH.
  static constexpr double pow10_fast_path(usize e) { return POW10[e]; }

  // m * 10^e with one rounding: m <= 2^53 and 10^|e| are exact, so the one
  // multiplication or division is correctly rounded.
  static double fast_path(u64 m, i64 e) {
    const double v = static_cast<double>(m);
    return e < 0 ? v / pow10_fast_path(static_cast<usize>(-e)) : v * pow10_fast_path(e);
  }
  static constexpr double from_bits(u64 b) { return __builtin_bit_cast(double, b); }
  static constexpr u64 to_bits(double v) { return __builtin_bit_cast(u64, v); }
  static constexpr double negate(double v) { return -v; }
};

template <>
struct RawFloat<float> : RawFloatBase<float, u32, 23, 8> {
  static constexpr i64 MIN_EXPONENT_FAST_PATH = -10;
  static constexpr i64 MAX_EXPONENT_FAST_PATH = 10;
  static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 17;
  static constexpr i64 SMALLEST_POWER_OF_TEN = -65;
  static constexpr i64 LARGEST_POWER_OF_TEN = 38;
  static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -17;
  static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = 10;

  static constexpr float POW10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                    1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  static constexpr float pow10_fast_path(usize e) { return POW10[e]; }

  static float fast_path(u64 m, i64 e) {
    const float v = static_cast<float>(m);
    return e < 0 ? v / pow10_fast_path(static_cast<usize>(-e)) : v * pow10_fast_path(e);
  }
  static constexpr float from_bits(u32 b) { return __builtin_bit_cast(float, b); }
  static constexpr u32 to_bits(float v) { return __builtin_bit_cast(u32, v); }
  static constexpr float negate(float v) { return -v; }
};

template <>
struct RawFloat<Binary16> : RawFloatBase<Binary16, u16, 10, 5> {
  static constexpr i64 MIN_EXPONENT_FAST_PATH = -4;
  static constexpr i64 MAX_EXPONENT_FAST_PATH = 4;
  static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 7;
  static constexpr i64 SMALLEST_POWER_OF_TEN = -27;
  static constexpr i64 LARGEST_POWER_OF_TEN = 4;
  static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -22;
  static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = ::std::numeric_limits<i64>::max();

  static constexpr u16 POW10_BITS[] = {
      binary16_bits_of_exact_integer(1), binary16_bits_of_exact_integer(10),
      binary16_bits_of_exact_integer(100), binary16_bits_of_exact_integer(1000),
      binary16_bits_of_exact_integer(10000)};
  static constexpr Binary16 pow10_fast_path(usize e) { return from_bits(POW10_BITS[e]); }

  // binary16 -> binary32 is exact; see the header comment for why computing
  // in binary32 and rounding once more gives the correctly rounded result.
  static constexpr float widen(u16 h) {
    const u32 sign = u32(h & 0x8000) << 16;
    const u32 exp = (h >> 10) & 0x1F;
    const u32 frac = h & 0x3FF;
    if (exp == 0x1F) return __builtin_bit_cast(float, sign | 0x7F800000 | (frac << 13));
    if (exp != 0) return __builtin_bit_cast(float, sign | ((exp + 112) << 23) | (frac << 13));
    const float mag = static_cast<float>(frac) * 0x1p-24f;
    return sign ? -mag : mag;
  }
  static Binary16 fast_path(u64 m, i64 e) {
    const float v = static_cast<float>(m);
    const float p = widen(POW10_BITS[e < 0 ? -e : e]);
    return from_bits(binary16_bits_from_f32(e < 0 ? v / p : v * p));
  }
  static constexpr Binary16 from_bits(u16 b) { return __builtin_bit_cast(Binary16, b); }
  static constexpr u16 to_bits(Binary16 v) { return __builtin_bit_cast(u16, v); }
  static constexpr Binary16 negate(Binary16 v) {
    return from_bits(static_cast<u16>(to_bits(v) ^ SIGN_MASK));
  }
};

// The disguised fast path scales the mantissa by these.
using ::nolm::core::num::INT_POW10;

}  // namespace nolm::core::num::dec2flt
