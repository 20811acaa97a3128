// The Eisel-Lemire conversion: w * 10^q to the nearest binary value with one
// or two 64x64-bit multiplications by a 128-bit power of five (table.h).
//
// The product of the normalised w and the truncated power is a lower bound of
// the true product, off by less than one unit in its last place. When the bits
// below the significand are not all ones (or the low word is not saturated)
// that error cannot carry into the significand, and the rounded significand is
// certain. Otherwise the result is reported undecided (e = -1) and the caller
// falls back to the exact slow path.
//
// Exact halves: for small |q| the product can be exact, and a value exactly
// halfway between two neighbours must round to the even one. The window of q
// where that can happen is a per-format constant (float.h); inside it, an
// exact product whose dropped part is exactly one half is rounded down when
// that keeps the significand even.
#pragma once

#include "core/src/num/dec2flt/common.h"
#include "core/src/num/dec2flt/float.h"
#include "core/src/num/dec2flt/table.h"
#include "core/src/primitive.h"

namespace nolm::core::num::dec2flt::lemire {

// A 128-bit product as its two 64-bit halves.
struct Product {
  u64 lo;
  u64 hi;
};

inline Product full_multiplication(u64 a, u64 b) {
  const u128 r = static_cast<u128>(a) * b;
  return {static_cast<u64>(r), static_cast<u64>(r >> 64)};
}

// w * 5^q truncated, precise in the top `precision` bits of `hi` unless the
// bits below them are all ones after the second product. `w` must be
// normalised (top bit set) and q within the table.
inline Product compute_product_approx(i64 q, u64 w, int precision) {
  const u64 mask = precision < 64 ? ~u64(0) >> precision : ~u64(0);
  const u64* entry = POWER_OF_FIVE_128[q - SMALLEST_POWER_OF_FIVE];
  Product first = full_multiplication(w, entry[0]);
  if ((first.hi & mask) == mask) {
    // The bits below the significand might receive a carry from the rest of
    // the product: add the high half of w times the low word.
    const Product second = full_multiplication(w, entry[1]);
    first.lo += second.hi;
    if (second.hi > first.lo) first.hi += 1;
  }
  return first;
}

// floor(q * log2(10)) for |q| within the table, exactly.
constexpr i32 power(i32 q) {
  return ((q * (152170 + 65536)) >> 16) + 63;
}
static_assert((152170 + 65536) / 2 == 108853);

// w * 10^q in format F: (significand without hidden bit, biased exponent), or
// e = -1 when undecided.
template <class F>
inline BinaryResult compute_float(i64 q, u64 w) {
  constexpr BinaryResult zero{0, 0};
  constexpr BinaryResult inf{0, F::INFINITE_POWER};
  constexpr int SHIFT_BASE = 64 - F::SIG_BITS - 3;  // hi >> (upperbit + this) keeps SIG_BITS + 2
  if (w == 0 || q < F::SMALLEST_POWER_OF_TEN) return zero;
  if (q > F::LARGEST_POWER_OF_TEN) return inf;

  const int lz = __builtin_clzll(w);
  w <<= lz;
  const Product p = compute_product_approx(q, w, F::SIG_BITS + 3);
  // A saturated low word leaves the rounding open, except for q in -27..55,
  // where 5^q times a 64-bit w is exact enough for the first product to
  // decide (this range covers every q binary16 accepts).
  if (p.lo == ~u64(0) && (q < -27 || q > 55)) return {0, -1};

  const int upperbit = static_cast<int>(p.hi >> 63);
  u64 m = p.hi >> (upperbit + SHIFT_BASE);
  i32 power2 = power(static_cast<i32>(q)) + upperbit - lz - F::MINIMUM_EXPONENT;

  if (power2 <= 0) {
    // Subnormal or zero: shift into place, then round half up on the last
    // dropped bit. A carry into the hidden position makes it the smallest
    // normal, whose biased exponent is 1.
    if (-power2 + 1 >= 64) return zero;
    // An exact half between two subnormals would be rounded up here, not to
    // even. Such ties are reachable from 64-bit mantissas only in binary16
    // (w = (2k + 1) * 5^25 at q = -25, for example); when the product looks
    // like one (round bit set, nothing below it in hi), leave the decision
    // to the exact path.
    const int round_bit = upperbit + SHIFT_BASE + (-power2 + 1);
    if (round_bit < 64 && (p.hi & ((u64(2) << round_bit) - 1)) == (u64(1) << round_bit))
      return {0, -1};
    m >>= -power2 + 1;
    m += m & 1;
    m >>= 1;
    power2 = m < (u64(1) << F::SIG_BITS) ? 0 : 1;
    return {m, power2};
  }

  // An exact half (nothing below the round bit, product exact) whose lower
  // neighbour is even: clear the round bit so the increment below is void.
  if (p.lo <= 1 && q >= F::MIN_EXPONENT_ROUND_TO_EVEN && q <= F::MAX_EXPONENT_ROUND_TO_EVEN &&
      (m & 3) == 1 && (m << (upperbit + SHIFT_BASE)) == p.hi) {
    m &= ~u64(1);
  }

  m += m & 1;
  m >>= 1;
  if (m >= (u64(2) << F::SIG_BITS)) {
    m = u64(1) << F::SIG_BITS;
    power2 += 1;
  }
  m &= ~(u64(1) << F::SIG_BITS);
  if (power2 >= F::INFINITE_POWER) return inf;
  return {m, power2};
}

}  // namespace nolm::core::num::dec2flt::lemire
