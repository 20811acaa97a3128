#include "core/src/num/flt2dec/strategy/dragon.h"

#include "core/src/num/flt2dec/estimator.h"
#include "core/src/panicking.h"

namespace nolm::core::num::flt2dec::strategy::dragon {

using bignum::Big32x40;

namespace {

constexpr u32 POW10[10] = {1,      10,      100,      1000,      10000,
                           100000, 1000000, 10000000, 100000000, 1000000000};

// The digits of 5^(2^i), least significant first, built at compile time.
struct Pow5Digits {
  u32 digits[Big32x40::CAPACITY];
  usize len;
};
constexpr Pow5Digits pow5_digits(usize e) {
  Big32x40 b = Big32x40::from_small(1);
  b.mul_pow5(e);
  Pow5Digits r{};
  r.len = b.size;
  while (r.len > 1 && b.base[r.len - 1] == 0) --r.len;
  for (usize i = 0; i < r.len; ++i) r.digits[i] = b.base[i];
  return r;
}
constexpr Pow5Digits POW5TO16 = pow5_digits(16);
constexpr Pow5Digits POW5TO32 = pow5_digits(32);
constexpr Pow5Digits POW5TO64 = pow5_digits(64);
constexpr Pow5Digits POW5TO128 = pow5_digits(128);
constexpr Pow5Digits POW5TO256 = pow5_digits(256);
static_assert(POW5TO16.len == 2 && POW5TO16.digits[0] == 0x86f26fc1u && POW5TO16.digits[1] == 0x23,
              "5^16 = 0x2386f26fc1");

[[noreturn]] NOLM_COLD void fail(Str text) {
  panicking::panic(text);
}

void check_preconditions(const decoder::FiniteParts& d) {
  if (!(d.mant > 0)) fail("assertion failed: d.mant > 0");
  if (!(d.minus > 0)) fail("assertion failed: d.minus > 0");
  if (!(d.plus > 0)) fail("assertion failed: d.plus > 0");
  if (d.mant + d.plus < d.mant) fail("assertion failed: d.mant.checked_add(d.plus).is_some()");
  if (d.mant < d.minus) fail("assertion failed: d.mant.checked_sub(d.minus).is_some()");
}

// The next digit of x / scale (below 16), leaving the remainder in x.
inline u8 div_rem_upto_16(Big32x40& x, const Big32x40& scale, const Big32x40& scale2,
                          const Big32x40& scale4, const Big32x40& scale8) {
  u8 d = 0;
  if (x >= scale8) {
    x.sub(scale8);
    d += 8;
  }
  if (x >= scale4) {
    x.sub(scale4);
    d += 4;
  }
  if (x >= scale2) {
    x.sub(scale2);
    d += 2;
  }
  if (x >= scale) {
    x.sub(scale);
    d += 1;
  }
  return d;
}

struct Multiples {
  Big32x40 x2, x4, x8;
};
inline Multiples multiples(const Big32x40& scale) {
  Multiples m{scale, scale, scale};
  m.x2.mul_pow2(1);
  m.x4.mul_pow2(2);
  m.x8.mul_pow2(3);
  return m;
}

}  // namespace

Big32x40& mul_pow10(Big32x40& x, usize n) {
  // Small powers in one step, without the separate shift.
  if (n < 8) return x.mul_small(POW10[n]);
  if ((n & 7) != 0) x.mul_small(POW10[n & 7] >> (n & 7));
  if ((n & 8) != 0) x.mul_small(POW10[8] >> 8);
  if ((n & 16) != 0) x.mul_digits(POW5TO16.digits, POW5TO16.len);
  if ((n & 32) != 0) x.mul_digits(POW5TO32.digits, POW5TO32.len);
  if ((n & 64) != 0) x.mul_digits(POW5TO64.digits, POW5TO64.len);
  if ((n & 128) != 0) x.mul_digits(POW5TO128.digits, POW5TO128.len);
  if ((n & 256) != 0) x.mul_digits(POW5TO256.digits, POW5TO256.len);
  return x.mul_pow2(n);
}

Digits format_shortest(const decoder::FiniteParts& d, u8* buf, usize buf_len) {
  check_preconditions(d);
  if (!(buf_len >= MAX_SIG_DIGITS)) fail("assertion failed: buf.len() >= MAX_SIG_DIGITS");

  // a < b with inclusive ends reads a <= b.
  auto below = [inclusive = d.inclusive](const Big32x40& a, const Big32x40& b) {
    int c = a.compare(b);
    return inclusive ? c <= 0 : c < 0;
  };

  i32 k = estimator::estimate_scaling_factor(d.mant + d.plus, d.exp);

  Big32x40 mant = Big32x40::from_u64(d.mant);
  Big32x40 minus = Big32x40::from_u64(d.minus);
  Big32x40 plus = Big32x40::from_u64(d.plus);
  Big32x40 scale = Big32x40::from_small(1);
  if (d.exp < 0) {
    scale.mul_pow2(static_cast<usize>(-d.exp));
  } else {
    mant.mul_pow2(static_cast<usize>(d.exp));
    minus.mul_pow2(static_cast<usize>(d.exp));
    plus.mul_pow2(static_cast<usize>(d.exp));
  }
  if (k >= 0) {
    mul_pow10(scale, static_cast<usize>(k));
  } else {
    mul_pow10(mant, static_cast<usize>(-k));
    mul_pow10(minus, static_cast<usize>(-k));
    mul_pow10(plus, static_cast<usize>(-k));
  }

  // Now mant / scale = v / 10^k. If the upper end reaches 1 the estimate was
  // one too small; otherwise move one digit up.
  Big32x40 upper = mant;
  upper.add(plus);
  if (below(scale, upper)) {
    k += 1;
  } else {
    mant.mul_small(10);
    minus.mul_small(10);
    plus.mul_small(10);
  }

  Multiples m = multiples(scale);
  usize i = 0;
  bool down, up;
  for (;;) {
    u8 digit = div_rem_upto_16(mant, scale, m.x2, m.x4, m.x8);
    buf[i++] = static_cast<u8>('0' + digit);
    // Stop when the digits so far (down) or the digits rounded up (up)
    // already lie in the interval.
    down = below(mant, minus);
    upper = mant;
    upper.add(plus);
    up = below(scale, upper);
    if (down || up) break;
    mant.mul_small(10);
    minus.mul_small(10);
    plus.mul_small(10);
  }

  // Round up when only that candidate qualifies, or both do and the upper
  // one is at least as close (ties go up).
  if (up && (!down || mant.mul_pow2(1) >= scale)) {
    if (round_up(buf, i) != 0) {
      // All nines became "10..0": one digit "1" a power of ten higher.
      i = 1;
      k += 1;
    }
  }
  return Digits{i, static_cast<i16>(k)};
}

Digits format_exact(const decoder::FiniteParts& d, u8* buf, usize buf_len, i16 limit) {
  check_preconditions(d);

  i32 k = estimator::estimate_scaling_factor(d.mant, d.exp);

  Big32x40 mant = Big32x40::from_u64(d.mant);
  Big32x40 scale = Big32x40::from_small(1);
  if (d.exp < 0) {
    scale.mul_pow2(static_cast<usize>(-d.exp));
  } else {
    mant.mul_pow2(static_cast<usize>(d.exp));
  }
  if (k >= 0) {
    mul_pow10(scale, static_cast<usize>(k));
  } else {
    mul_pow10(mant, static_cast<usize>(-k));
  }

  // mant / scale = v / 10^k; bring it into [0.1, 1) times ten.
  if (mant >= scale) {
    k += 1;
  } else {
    mant.mul_small(10);
  }

  // Stop at the position limit as well as at the buffer's end.
  usize len;
  if (k < limit) {
    len = 0;  // not even one digit; rounding may still produce one
  } else if (static_cast<usize>(k - limit) < buf_len) {
    len = static_cast<usize>(k - limit);
  } else {
    len = buf_len;
  }

  if (len > 0) {
    Multiples m = multiples(scale);
    for (usize i = 0; i < len; ++i) {
      if (mant.is_zero()) {
        // The expansion ends here: the rest are zeros, nothing to round.
        for (usize j = i; j < len; ++j) buf[j] = '0';
        return Digits{len, static_cast<i16>(k)};
      }
      u8 digit = div_rem_upto_16(mant, scale, m.x2, m.x4, m.x8);
      buf[i] = static_cast<u8>('0' + digit);
      mant.mul_small(10);
    }
  }

  // The rest (times ten) against half a unit (five times the scale): above
  // rounds up, exactly half rounds to even, and with no digit at all an
  // exact half rounds down.
  int order = mant.compare(scale.mul_small(5));
  if (order > 0 || (order == 0 && len > 0 && (buf[len - 1] & 1) == 1)) {
    u8 c = round_up(buf, len);
    if (c != 0) {
      k += 1;
      if (k > limit && len < buf_len) buf[len++] = c;
    }
  }
  return Digits{len, static_cast<i16>(k)};
}

}  // namespace nolm::core::num::flt2dec::strategy::dragon
