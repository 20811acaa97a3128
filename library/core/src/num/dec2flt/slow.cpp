#include "core/src/num/dec2flt/slow.h"

#include "core/src/num/dec2flt/decimal_seq.h"
#include "core/src/num/dec2flt/float.h"

namespace nolm::core::num::dec2flt::slow {

namespace {

// Shift for a decimal point n digits away from the target range: about
// log2(10^n), less a margin so no step overshoots; 60 beyond 18 digits.
constexpr u8 POWERS[19] = {0, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59};

usize get_shift(usize n) {
  return n < 19 ? POWERS[n] : decimal_seq::MAX_SHIFT;
}

}  // namespace

template <class F>
BinaryResult parse_long_mantissa(const u8* text, usize len) {
  constexpr BinaryResult zero{0, 0};
  constexpr BinaryResult inf{0, F::INFINITE_POWER};
  constexpr i32 MIN_EXP = F::MINIMUM_EXPONENT;

  DecimalSeq d = decimal_seq::parse_decimal_seq(text, len);
  if (d.num_digits == 0 || d.decimal_point < -324) return zero;
  if (d.decimal_point >= 310) return inf;

  i32 exp2 = 0;
  while (d.decimal_point > 0) {
    const usize shift = get_shift(static_cast<usize>(d.decimal_point));
    d.right_shift(shift);
    if (d.decimal_point < -DecimalSeq::DECIMAL_POINT_RANGE) return zero;
    exp2 += static_cast<i32>(shift);
  }
  // Scale up until the value is in [1/2, 1): 0.5 or more with the point in
  // front of the first digit.
  while (d.decimal_point <= 0) {
    usize shift;
    if (d.decimal_point == 0) {
      const u8 first = d.digits[0];
      if (first >= 5) break;
      shift = first < 2 ? 2 : 1;
    } else {
      shift = get_shift(static_cast<usize>(-d.decimal_point));
    }
    d.left_shift(shift);
    if (d.decimal_point > DecimalSeq::DECIMAL_POINT_RANGE) return inf;
    exp2 -= static_cast<i32>(shift);
  }
  // The format's significands are in [1, 2).
  exp2 -= 1;
  while (exp2 < MIN_EXP + 1) {
    usize n = static_cast<usize>(MIN_EXP + 1 - exp2);
    if (n > decimal_seq::MAX_SHIFT) n = decimal_seq::MAX_SHIFT;
    d.right_shift(n);
    exp2 += static_cast<i32>(n);
  }
  if (exp2 - MIN_EXP >= F::INFINITE_POWER) return inf;

  d.left_shift(F::SIG_BITS + 1);
  u64 mantissa = d.round();
  if (mantissa >= (u64(1) << (F::SIG_BITS + 1))) {
    // Rounding carried into a new bit: one more halving, then round again.
    d.right_shift(1);
    exp2 += 1;
    mantissa = d.round();
    if (exp2 - MIN_EXP >= F::INFINITE_POWER) return inf;
  }
  i32 power2 = exp2 - MIN_EXP;
  if (mantissa < (u64(1) << F::SIG_BITS)) power2 -= 1;
  mantissa &= (u64(1) << F::SIG_BITS) - 1;
  return {mantissa, power2};
}

template NOLM_API BinaryResult parse_long_mantissa<RawFloat<double>>(const u8*, usize);
template NOLM_API BinaryResult parse_long_mantissa<RawFloat<float>>(const u8*, usize);
template NOLM_API BinaryResult parse_long_mantissa<RawFloat<Binary16>>(const u8*, usize);

}  // namespace nolm::core::num::dec2flt::slow
