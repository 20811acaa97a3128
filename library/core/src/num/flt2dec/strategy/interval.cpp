#include "core/src/num/flt2dec/strategy/interval.h"

#include "core/src/num/bignum.h"
#include "core/src/num/flt2dec/strategy/grisu.h"

namespace nolm::core::num::flt2dec::strategy::interval {

namespace {

using bignum::Big32x40;

// The 32 bits of b starting at bit `pos`.
constexpr u32 bits_at(const Big32x40& b, usize pos) {
  usize w = pos / 32;
  usize s = pos % 32;
  u32 lo = w < Big32x40::CAPACITY ? b.base[w] : 0;
  if (s == 0) return lo;
  u32 hi = w + 1 < Big32x40::CAPACITY ? b.base[w + 1] : 0;
  return (lo >> s) | (hi << (32 - s));
}

// Whether any bit of b below `pos` is set.
constexpr bool any_below(const Big32x40& b, usize pos) {
  for (usize i = 0; i < pos / 32; ++i)
    if (b.base[i] != 0) return true;
  return pos % 32 != 0 && (b.base[pos / 32] & ((u32{1} << (pos % 32)) - 1)) != 0;
}

// The 128 bits of b from bit `pos` on, plus `add` (0 or 1).
constexpr u128 top_bits(const Big32x40& b, usize pos, u32 add) {
  u128 v = 0;
  for (usize i = 4; i-- > 0;) v = (v << 32) | bits_at(b, pos + 32 * i);
  return v + add;
}

struct BuiltTable {
  Pow10Table table;
  // Every entry is normalised, exact exactly where promised, and its
  // binary exponent is the one `ceil_log2_pow10` gives.
  bool ok;
};

constexpr void store(BuiltTable& t, i32 k, u128 g, i32 r, bool exact) {
  if ((g >> 127) != 1 || r != 127 + ceil_log2_pow10(k) || exact != (k >= EXACT_K_MIN && k <= 0)) {
    t.ok = false;
  }
  t.table.entries[static_cast<usize>(k - K_MIN)] = {static_cast<u64>(g >> 64), static_cast<u64>(g)};
}

constexpr BuiltTable make_pow10() {
  BuiltTable t{};
  t.ok = true;
  // k <= 0: the top 128 bits of 10^-k, rounded up.
  Big32x40 p = Big32x40::from_small(1);
  for (i32 k = 0; k >= K_MIN; --k) {
    usize b = p.bit_length();
    if (b <= 128) {
      Big32x40 q = p;
      q.mul_pow2(128 - b);
      store(t, k, top_bits(q, 0, 0), static_cast<i32>(128 - b), true);
    } else {
      bool inexact = any_below(p, b - 128);
      store(t, k, top_bits(p, b - 128, inexact ? 1 : 0), 128 - static_cast<i32>(b), !inexact);
    }
    p.mul_small(10);
  }
  // k > 0: 2^r / 10^k = 2^(r-k) / 5^k, whose floor is that of
  // floor(2^P / 5^k) / 2^(P-r+k); never an integer, so one more is the
  // rounded-up value.
  constexpr usize P = 1270;
  Big32x40 q = Big32x40::from_small(1);
  q.mul_pow2(P);
  for (i32 k = 1; k <= K_MAX; ++k) {
    q.div_rem_small(5);
    usize pos = q.bit_length() - 128;
    store(t, k, top_bits(q, pos, 1), static_cast<i32>(P - pos) + k, false);
  }
  return t;
}

constexpr BuiltTable BUILT = make_pow10();
static_assert(BUILT.ok);

// Four times x * 2^exp * 10^-k in the odd-rounded form: the integral part,
// with its lowest bit set when the value is not an integer (which keeps
// every comparison with an even integer exact).
//
// The table entry is exact (-55 <= k <= 0) or high by less than one, so the
// true value lies below the computed product by less than 2^-68 (x << h <
// 2^60). With an exact entry the product is the value. Otherwise, fraction
// bits in the top 64 mean "not an integer"; all-zero top bits mean the
// value is within 2^-64 of the integral part. For 0 < k <= 27 the value is
// a multiple of 5^-k (2^-k divides out, exp being far above k), and 5^-k >
// 2^-64, so it is then that integer exactly. Beyond (k > 27 and below the
// exact entries, where near-integers are possible but have no such floor)
// `ok` becomes false and the value goes to the exact strategies.
inline u64 scaled(u64 x, u32 h, const Pow10Entry& g, i32 k, bool& ok) {
  u64 xs = x << h;
  u128 lo = static_cast<u128>(xs) * g.lo;
  u128 hi = static_cast<u128>(xs) * g.hi + static_cast<u64>(lo >> 64);
  u64 integral = static_cast<u64>(hi >> 64);
  u64 frac_hi = static_cast<u64>(hi);
  u64 frac_lo = static_cast<u64>(lo);
  bool exact_entry = k >= EXACT_K_MIN && k <= 0;
  if (frac_hi == 0 && !(k >= EXACT_K_MIN && k <= 27)) ok = false;
  return integral | ((frac_hi | (exact_entry ? frac_lo : 0)) != 0 ? 1 : 0);
}

// The number of decimal digits of v (0 < v < 10^17).
inline usize digit_count(u64 v) {
  u32 t = (static_cast<u32>(64 - __builtin_clzll(v)) * 1233) >> 12;
  return t + 1 - (v < INT_POW10[t] ? 1 : 0);
}

// The decoded exponents of binary16, binary32 and binary64 values.
constexpr i32 EXP_MIN = -1076;
constexpr i32 EXP_MAX = 970;

}  // namespace

constinit const Pow10Table POW10 = BUILT.table;

namespace {

// The body of the entry points: true with the digits in `out`, or false
// for the values left to grisu.
inline bool shortest(const decoder::FiniteParts& d, Decimal& out) {
  // Only the shapes the decoder produces; anything else is left to grisu,
  // which checks its input.
  if (d.minus != 1 || (d.plus != 1 && d.plus != 2) || d.mant < 2 || d.mant >= (u64{1} << 55) ||
      d.exp < EXP_MIN || d.exp > EXP_MAX) {
    return false;
  }
  i32 k = k_of_width(d.exp, d.plus == 2);
  // 1..5 over the exponents above; x << h stays below 2^60.
  u32 h = static_cast<u32>(d.exp + 3 - ceil_log2_pow10(k));
  const Pow10Entry& g = POW10[static_cast<usize>(k - K_MIN)];

  bool ok = true;
  u64 vb = scaled(d.mant, h, g, k, ok);
  u64 vbl = scaled(d.mant - d.minus, h, g, k, ok);
  u64 vbr = scaled(d.mant + d.plus, h, g, k, ok);
  if (!ok) return false;

  // A candidate c (in units of 10^k) lies in the interval when 4c is above
  // vbl and below vbr, or equal to either with inclusive ends.
  u64 open = d.inclusive ? 0 : 1;
  u64 s = vb >> 2;
  u64 digits;
  i32 exp10;

  // The interval is narrower than 10 units: at most one multiple of ten,
  // and if there is one it is the neighbour of v below or above.
  u64 sp = s / 10;
  bool below10_in = vbl + open <= 40 * sp;
  bool above10_in = 40 * sp + 40 + open <= vbr;
  if (below10_in || above10_in) {
    digits = below10_in ? sp : sp + 1;
    exp10 = k + 1;
    while (digits % 10 == 0) {
      digits /= 10;
      exp10 += 1;
    }
  } else {
    // At least one unit wide: s or s + 1 is inside; with both, the closer
    // one, the upper one on a tie.
    bool below_in = vbl + open <= 4 * s;
    bool above_in = 4 * s + 4 + open <= vbr;
    if (!below_in && !above_in) return false;
    digits = above_in && (!below_in || vb >= 4 * s + 2) ? s + 1 : s;
    exp10 = k;
  }
  usize n = digit_count(digits);
  out = Decimal{digits, n, static_cast<i16>(exp10 + static_cast<i32>(n))};
  return true;
}

// Stores the digits into buf[0..MAX_SIG_DIGITS).
inline Digits store(const Decimal& dec, u8* buf) {
  Ascii17 a = ascii17(dec);
  __builtin_memcpy(buf, &a.lo, 8);
  __builtin_memcpy(buf + 8, &a.hi, 8);
  buf[16] = a.last;
  return Digits{dec.len, dec.exp};
}

}  // namespace

Option<Decimal> to_decimal_opt(const decoder::FiniteParts& d) {
  Decimal r{};
  if (shortest(d, r)) return r;
  return None;
}

Option<Digits> format_shortest_opt(const decoder::FiniteParts& d, u8* buf, usize buf_len) {
  Decimal r{};
  if (buf_len >= MAX_SIG_DIGITS && shortest(d, r)) return store(r, buf);
  return None;
}

Digits format_shortest(const decoder::FiniteParts& d, u8* buf, usize buf_len) {
  Decimal r{};
  // A short buffer goes to grisu, which rejects it.
  if (NOLM_LIKELY(buf_len >= MAX_SIG_DIGITS && shortest(d, r))) return store(r, buf);
  return grisu::format_shortest(d, buf, buf_len);
}

}  // namespace nolm::core::num::flt2dec::strategy::interval
