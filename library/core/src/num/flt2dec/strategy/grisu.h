// Grisu digit generation with cached powers of ten: the fast path.
//
// The value (and for shortest output the ends of its rounding interval) is
// scaled by a cached power 10^k chosen so that the product's binary exponent
// lies in [ALPHA, GAMMA] = [-60, -32]; the integral part of the product then
// fits in 32 bits and the digits come from 64-bit arithmetic. Every
// multiplication errs by at most half a unit, so the results carry a known
// error bound; when that bound leaves the correct answer in doubt the `_opt`
// forms return None, and `format_shortest` / `format_exact` fall back to
// dragon.
#pragma once

#include "core/src/api.h"
#include "core/src/num/bignum.h"
#include "core/src/num/flt2dec/decoder.h"
#include "core/src/num/flt2dec/mod.h"
#include "core/src/option.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"

namespace nolm::core::num::flt2dec::strategy::grisu {

// An extended-precision float f * 2^e.
struct Fp {
  u64 f;
  i16 e;

  // The rounded high half of the 128-bit product.
  constexpr Fp mul(const Fp& other) const {
    u128 p = static_cast<u128>(f) * other.f;
    u64 hi = static_cast<u64>(p >> 64);
    u64 lo = static_cast<u64>(p);
    return Fp{hi + (lo >> 63), static_cast<i16>(e + other.e + 64)};
  }

  // Shifts f left until its top bit is set (f must not be zero).
  constexpr Fp normalize() const {
    int shift = __builtin_clzll(f);
    return Fp{f << shift, static_cast<i16>(e - shift)};
  }

  // Shifts f so that the exponent becomes `to`, which must not be above the
  // current exponent, losing no bits.
  Fp normalize_to(i16 to) const {
    int edelta = e - to;
    if (!(edelta >= 0)) panicking::panic("assertion failed: edelta >= 0");
    u64 shifted = f << edelta;
    if ((shifted >> edelta) != f)
      panicking::panic("assertion failed: (f << edelta) >> edelta == f");
    return Fp{shifted, to};
  }
};

// 10^k rounded to 64 significant bits: f * 2^e, top bit of f set.
struct CachedPow10Entry {
  u64 f;
  i16 e;
  i16 k;
};

inline constexpr usize CACHED_POW10_LEN = 81;
inline constexpr i16 CACHED_POW10_FIRST_K = -308;
inline constexpr i16 CACHED_POW10_STEP = 8;
inline constexpr i16 CACHED_POW10_FIRST_E = -1087;
inline constexpr i16 CACHED_POW10_LAST_E = 1039;

struct CachedPow10Table {
  CachedPow10Entry entries[CACHED_POW10_LEN];
  constexpr const CachedPow10Entry& operator[](usize i) const { return entries[i]; }
};

namespace detail {

// 10^k for k > 0 from the exact power: its top 64 bits, rounded to nearest
// (a tie cannot occur: no power of five has exactly 65 bits).
constexpr CachedPow10Entry round_power(const bignum::Big32x40& p, i16 k) {
  i32 bits = static_cast<i32>(p.bit_length());
  if (bits <= 64) {
    u64 v = static_cast<u64>(p.base[0]) | (static_cast<u64>(p.base[1]) << 32);
    return {v << (64 - bits), static_cast<i16>(bits - 64), k};
  }
  i32 shift = bits - 64;
  u64 f = 0;
  for (i32 i = bits - 1; i >= shift; --i) f = (f << 1) | (p.get_bit(static_cast<usize>(i)) ? 1 : 0);
  i32 e = shift;
  if (p.get_bit(static_cast<usize>(shift - 1))) {
    f += 1;
    if (f == 0) {
      f = u64{1} << 63;
      e += 1;
    }
  }
  return {f, static_cast<i16>(e), k};
}

// 10^-m from the exact power d = 10^m with bit length b: the 64-bit quotient
// 2^(b+63) / d by long division, rounded to nearest (the remainder is never
// exactly half, d being a multiple of 5).
constexpr CachedPow10Entry round_reciprocal(const bignum::Big32x40& d, i16 k) {
  usize b = d.bit_length();
  bignum::Big32x40 rem = bignum::Big32x40::from_small(1);
  rem.mul_pow2(b - 1);  // the top b bits of 2^(b+63); below d
  u64 q = 0;
  for (int i = 0; i < 64; ++i) {
    rem.mul_pow2(1);
    q <<= 1;
    if (rem >= d) {
      rem.sub(d);
      q |= 1;
    }
  }
  i32 e = -static_cast<i32>(b) - 63;
  rem.mul_pow2(1);
  if (rem > d) {
    q += 1;
    if (q == 0) {
      q = u64{1} << 63;
      e += 1;
    }
  }
  return {q, static_cast<i16>(e), k};
}

constexpr CachedPow10Table make_cached_pow10() {
  CachedPow10Table t{};
  // k = -308 + 8i: the negative powers are -4, -12, ..., -308 (i = 38 down
  // to 0), the positive ones 4, 12, ..., 332 (i = 39 up to 80).
  constexpr usize FIRST_POSITIVE = 39;
  bignum::Big32x40 p = bignum::Big32x40::from_small(10000);
  for (usize i = FIRST_POSITIVE; i < CACHED_POW10_LEN; ++i) {
    t.entries[i] = round_power(p, static_cast<i16>(CACHED_POW10_FIRST_K + 8 * static_cast<i32>(i)));
    p.mul_small(100000000);
  }
  bignum::Big32x40 d = bignum::Big32x40::from_small(10000);
  for (usize i = FIRST_POSITIVE; i-- > 0;) {
    t.entries[i] =
        round_reciprocal(d, static_cast<i16>(CACHED_POW10_FIRST_K + 8 * static_cast<i32>(i)));
    d.mul_small(100000000);
  }
  return t;
}

}  // namespace detail

// The table itself is process-wide data of the library, computed when the
// library is compiled (from `detail::make_cached_pow10`) and shared by every
// program that formats floating-point numbers.
extern NOLM_API const CachedPow10Table CACHED_POW10;

// The target range of the scaled binary exponent.
inline constexpr i16 ALPHA = -60;
inline constexpr i16 GAMMA = -32;

struct CachedPower {
  i16 k;
  Fp power;
};

// The cached power whose product with a normalised value of exponent e lands
// in [alpha, gamma]; called with alpha = ALPHA - e - 64 and gamma = GAMMA -
// e - 64.
inline CachedPower cached_power(i16 alpha, i16 gamma) {
  (void)alpha;
  constexpr i32 range = static_cast<i32>(CACHED_POW10_LEN) - 1;
  constexpr i32 domain = CACHED_POW10_LAST_E - CACHED_POW10_FIRST_E;
  i32 idx = (static_cast<i32>(gamma) - CACHED_POW10_FIRST_E) * range / domain;
  if (!(idx >= 0 && idx < static_cast<i32>(CACHED_POW10_LEN)))
    panicking::panic_bounds_check(static_cast<usize>(idx), CACHED_POW10_LEN);
  const CachedPow10Entry& c = CACHED_POW10[static_cast<usize>(idx)];
  return {c.k, Fp{c.f, c.e}};
}

// Shortest digits into buf[0..buf_len) (buf_len >= MAX_SIG_DIGITS), or None
// when the error bound leaves the answer in doubt.
NOLM_API Option<Digits> format_shortest_opt(const decoder::FiniteParts& d, u8* buf, usize buf_len);
// Exact digits: at most buf_len digits and none worth less than 10^limit,
// correctly rounded; or None.
NOLM_API Option<Digits> format_exact_opt(const decoder::FiniteParts& d, u8* buf, usize buf_len,
                                         i16 limit);

// The same, falling back to dragon when grisu declines.
NOLM_API Digits format_shortest(const decoder::FiniteParts& d, u8* buf, usize buf_len);
NOLM_API Digits format_exact(const decoder::FiniteParts& d, u8* buf, usize buf_len, i16 limit);

}  // namespace nolm::core::num::flt2dec::strategy::grisu
