#include "core/src/num/flt2dec/strategy/grisu.h"

#include "core/src/num/flt2dec/strategy/dragon.h"

namespace nolm::core::num::flt2dec::strategy::grisu {

constinit const CachedPow10Table CACHED_POW10 = detail::make_cached_pow10();
static_assert(detail::make_cached_pow10()[0].e == CACHED_POW10_FIRST_E &&
              detail::make_cached_pow10()[CACHED_POW10_LEN - 1].e == CACHED_POW10_LAST_E);

namespace {

struct Pow10 {
  u32 kappa;
  u32 ten_kappa;
};

// The largest 10^kappa <= x (x > 0).
inline Pow10 max_pow10_no_more_than(u32 x) {
  if (x < 10000) {
    if (x < 100) return x < 10 ? Pow10{0, 1} : Pow10{1, 10};
    return x < 1000 ? Pow10{2, 100} : Pow10{3, 1000};
  }
  if (x < 1000000) return x < 100000 ? Pow10{4, 10000} : Pow10{5, 100000};
  if (x < 100000000) return x < 10000000 ? Pow10{6, 1000000} : Pow10{7, 10000000};
  return x < 1000000000 ? Pow10{8, 100000000} : Pow10{9, 1000000000};
}

// Writes the n lowest decimal digits of x (x < 10^n) to out[0..n), two at
// a time.
inline void write_digits(u32 x, u32 n, u8* out) {
  static constexpr char PAIRS[201] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  u8* p = out + n;
  while (n >= 2) {
    u32 q = x / 100;
    u32 r = x - q * 100;
    p -= 2;
    p[0] = static_cast<u8>(PAIRS[2 * r]);
    p[1] = static_cast<u8>(PAIRS[2 * r + 1]);
    x = q;
    n -= 2;
  }
  if (n == 1) p[-1] = static_cast<u8>('0' + x);
}

[[noreturn]] NOLM_COLD void fail(Str text) {
  panicking::panic(text);
}

inline void check_shortest_preconditions(const decoder::FiniteParts& d, usize buf_len) {
  if (!(d.mant > 0)) fail("assertion failed: d.mant > 0");
  if (!(d.minus > 0)) fail("assertion failed: d.minus > 0");
  if (!(d.plus > 0)) fail("assertion failed: d.plus > 0");
  if (d.mant + d.plus < d.mant) fail("assertion failed: d.mant.checked_add(d.plus).is_some()");
  if (d.mant < d.minus) fail("assertion failed: d.mant.checked_sub(d.minus).is_some()");
  if (!(buf_len >= MAX_SIG_DIGITS)) fail("assertion failed: buf.len() >= MAX_SIG_DIGITS");
}

// Moves the last digit down while that brings the result closer to v and
// stays safely inside the interval, then accepts it only if it is certain.
// All quantities are scaled by the same implicit factor: `remainder` is
// plus1 - w (w the current digits), `threshold` the interval width,
// `plus1v` is plus1 - v, `ten_kappa` one unit of the last digit, `ulp` the
// error unit.
inline Option<Digits> round_and_weed(u8* buf, usize len, i16 exp, u64 remainder, u64 threshold,
                                     u64 plus1v, u64 ten_kappa, u64 ulp) {
  if (len == 0) fail("assertion failed: !buf.is_empty()");
  u64 plus1v_down = plus1v + ulp;  // plus1 - (v - 1 ulp)
  u64 plus1v_up = plus1v - ulp;    // plus1 - (v + 1 ulp)

  // Bring w as close to v + 1 ulp as possible from above without leaving
  // the safe interval.
  u64 plus1w = remainder;
  u8& last = buf[len - 1];
  while (plus1w < plus1v_up && threshold - plus1w >= ten_kappa &&
         (plus1w + ten_kappa < plus1v_up || plus1v_up - plus1w >= plus1w + ten_kappa - plus1v_up)) {
    last -= 1;
    plus1w += ten_kappa;
  }

  // If the same step would still bring w closer to v - 1 ulp, the closest
  // candidate for the true v is uncertain.
  if (plus1w < plus1v_down && threshold - plus1w >= ten_kappa &&
      (plus1w + ten_kappa < plus1v_down ||
       plus1v_down - plus1w >= plus1w + ten_kappa - plus1v_down)) {
    return None;
  }

  // w must lie inside the interval shrunk by the error on both sides.
  if (2 * ulp <= plus1w && plus1w <= threshold - 4 * ulp) return Digits{len, exp};
  return None;
}

// Decides the last exact digit: keep it, round it up, or None when v - 1
// ulp and v + 1 ulp round differently. `remainder` is v modulo one unit of
// the last digit (`ten_kappa`), `ulp` the error, all with the same scale.
inline Option<Digits> possibly_round(u8* buf, usize buf_len, usize len, i16 exp, i16 limit,
                                     u64 remainder, u64 ten_kappa, u64 ulp) {
  // Three or more candidates within the error: undecidable.
  if (ulp >= ten_kappa) return None;
  // Two candidates within the error.
  if (ten_kappa - ulp <= ulp) return None;
  // v + 1 ulp still rounds down: keep the digits.
  if (ten_kappa - remainder > remainder && ten_kappa - 2 * remainder >= 2 * ulp) {
    return Digits{len, exp};
  }
  // v - 1 ulp already rounds up.
  if (remainder > ulp && ten_kappa - (remainder - ulp) <= remainder - ulp) {
    u8 c = round_up(buf, len);
    if (c != 0) {
      // All nines: one more power of ten. A digit is added only where the
      // position limit leaves room (an empty result becomes "1" only when
      // exp reaches past the limit).
      exp += 1;
      if (exp > limit && len < buf_len) buf[len++] = c;
    }
    return Digits{len, exp};
  }
  return None;
}

}  // namespace

Option<Digits> format_shortest_opt(const decoder::FiniteParts& d, u8* buf, usize buf_len) {
  check_shortest_preconditions(d, buf_len);
  // Three spare bits keep the scaled interval inside 64 bits.
  if (!(d.mant + d.plus < (u64{1} << 61))) fail("assertion failed: d.mant + d.plus < (1 << 61)");

  Fp plus = Fp{d.mant + d.plus, d.exp}.normalize();
  Fp minus = Fp{d.mant - d.minus, d.exp}.normalize_to(plus.e);
  Fp v = Fp{d.mant, d.exp}.normalize_to(plus.e);

  CachedPower cached = cached_power(ALPHA - plus.e - 64, GAMMA - plus.e - 64);
  plus = plus.mul(cached.power);
  minus = minus.mul(cached.power);
  v = v.mul(cached.power);

  // Widen the interval by one unit on each side for the multiplication
  // error: the digits must lie in (minus1, plus1) to be safe.
  u64 plus1 = plus.f + 1;
  u64 minus1 = minus.f - 1;
  int e = -plus.e;
  u64 frac_mask = (u64{1} << e) - 1;
  u32 plus1int = static_cast<u32>(plus1 >> e);
  u64 plus1frac = plus1 & frac_mask;

  Pow10 max = max_pow10_no_more_than(plus1int);
  usize i = 0;
  i16 exp = static_cast<i16>(static_cast<i32>(max.kappa) - cached.k + 1);

  u64 delta1 = plus1 - minus1;
  u64 delta1frac = delta1 & frac_mask;

  // Integral digits. The stop test below cannot pass while the fractional
  // part alone is at least the interval width (the usual case: the width is
  // a few units of 2^-52 of the value), so then all of them are written in
  // one go.
  if (plus1frac >= delta1) {
    write_digits(plus1int, max.kappa + 1, buf);
    i = max.kappa + 1;
  } else {
    u32 ten_kappa = max.ten_kappa;
    u32 remainder = plus1int;
    for (;;) {
      u32 q = remainder / ten_kappa;
      u32 r = remainder % ten_kappa;
      buf[i++] = static_cast<u8>('0' + q);
      u64 plus1rem = (static_cast<u64>(r) << e) + plus1frac;  // (plus1 mod 10^kappa) * 2^e
      if (plus1rem < delta1) {
        return round_and_weed(buf, i, exp, plus1rem, delta1, plus1 - v.f,
                              static_cast<u64>(ten_kappa) << e, 1);
      }
      if (i > max.kappa) break;
      ten_kappa /= 10;
      remainder = r;
    }
  }

  // Fractional digits; the remainder and the error grow tenfold each round.
  u64 fremainder = plus1frac;
  u64 threshold = delta1frac;
  u64 ulp = 1;
  for (;;) {
    fremainder *= 10;
    threshold *= 10;
    ulp *= 10;
    u64 q = fremainder >> e;
    u64 r = fremainder & frac_mask;
    buf[i++] = static_cast<u8>('0' + q);
    if (r < threshold) {
      return round_and_weed(buf, i, exp, r, threshold, (plus1 - v.f) * ulp, u64{1} << e, ulp);
    }
    fremainder = r;
  }
}

Option<Digits> format_exact_opt(const decoder::FiniteParts& d, u8* buf, usize buf_len, i16 limit) {
  if (!(d.mant > 0)) fail("assertion failed: d.mant > 0");
  if (!(d.mant < (u64{1} << 61))) fail("assertion failed: d.mant < (1 << 61)");
  if (buf_len == 0) fail("assertion failed: !buf.is_empty()");

  Fp v = Fp{d.mant, d.exp}.normalize();
  CachedPower cached = cached_power(ALPHA - v.e - 64, GAMMA - v.e - 64);
  v = v.mul(cached.power);

  int e = -v.e;
  u64 frac_mask = (u64{1} << e) - 1;
  u32 vint = static_cast<u32>(v.f >> e);
  u64 vfrac = v.f & frac_mask;

  static constexpr u32 POW10_UP_TO_9[10] = {1,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000, 1000000000};
  // An integral value whose digits run out before the request cannot be
  // certified here (the remaining digits are exact zeros only dragon sees).
  if (vfrac == 0 && (buf_len >= 11 || vint < POW10_UP_TO_9[buf_len - 1])) return None;

  // v is known to within 1 ulp either way; `err` is that ulp in the units
  // of vfrac, scaled along with v.
  u64 err = 1;
  Pow10 max = max_pow10_no_more_than(vint);
  usize i = 0;
  i16 exp = static_cast<i16>(static_cast<i32>(max.kappa) - cached.k + 1);

  // Shorten the request to the position limit first, so that rounding
  // happens once, at the right digit.
  usize len;
  if (exp <= limit) {
    // Not even one digit; only rounding up to the next power can give one.
    return possibly_round(buf, buf_len, 0, exp, limit, v.f / 10,
                          static_cast<u64>(max.ten_kappa) << e, err << e);
  } else if (static_cast<usize>(static_cast<i32>(exp) - limit) < buf_len) {
    len = static_cast<usize>(static_cast<i32>(exp) - limit);
  } else {
    len = buf_len;
  }

  // Integral digits carry no error.
  u32 ten_kappa = max.ten_kappa;
  u32 remainder = vint;
  for (;;) {
    u32 q = remainder / ten_kappa;
    u32 r = remainder % ten_kappa;
    buf[i++] = static_cast<u8>('0' + q);
    if (i == len) {
      u64 vrem = (static_cast<u64>(r) << e) + vfrac;  // (v mod 10^kappa) * 2^e
      return possibly_round(buf, buf_len, len, exp, limit, vrem, static_cast<u64>(ten_kappa) << e,
                            err << e);
    }
    if (i > max.kappa) break;
    ten_kappa /= 10;
    remainder = r;
  }

  // Fractional digits while the error stays below half a unit of the digit.
  u64 fremainder = vfrac;
  u64 maxerr = u64{1} << (e - 1);
  while (err < maxerr) {
    fremainder *= 10;
    err *= 10;
    u64 q = fremainder >> e;
    u64 r = fremainder & frac_mask;
    buf[i++] = static_cast<u8>('0' + q);
    if (i == len) return possibly_round(buf, buf_len, len, exp, limit, r, u64{1} << e, err);
    fremainder = r;
  }
  return None;
}

Digits format_shortest(const decoder::FiniteParts& d, u8* buf, usize buf_len) {
  Option<Digits> r = format_shortest_opt(d, buf, buf_len);
  if (r.is_some()) return *r;
  return dragon::format_shortest(d, buf, buf_len);
}

Digits format_exact(const decoder::FiniteParts& d, u8* buf, usize buf_len, i16 limit) {
  Option<Digits> r = format_exact_opt(d, buf, buf_len, limit);
  if (r.is_some()) return *r;
  return dragon::format_exact(d, buf, buf_len, limit);
}

}  // namespace nolm::core::num::flt2dec::strategy::grisu
