// Shortest digits from the rounding interval scaled by a 128-bit power of
// ten: the fast path of shortest output.
//
// The interval of the reals that round to the value has width W = (minus +
// plus) * 2^exp. With k = floor(log10 W) it holds at least one multiple of
// 10^k and at most one of 10^(k+1), so the shortest digits are either that
// one multiple of 10^(k+1) or the better of floor(v / 10^k) and the next
// integer. The value and both ends are multiplied by 10^-k (a 128-bit
// entry, rounded up) into four times their scaled size with 128 fraction
// bits, which leaves every decision a comparison of an integer with an
// integer known to be exact or off by less than 2^-64. Where the error
// could still matter (an end or the value within that distance of an
// integer, with an inexact power of ten and k outside 1..27, where such a
// value is not known to be that integer), the `_opt` form returns None and
// `format_shortest` hands the value to grisu and dragon.
//
// The digits are those of the other strategies: the shortest in the
// interval (ends included when `inclusive`), the closest to the value among
// them, the larger one when two are equally close.
#pragma once

#include "core/src/api.h"
#include "core/src/num/flt2dec/decoder.h"
#include "core/src/num/flt2dec/mod.h"
#include "core/src/num/int_pow10.h"
#include "core/src/option.h"
#include "core/src/primitive.h"

namespace nolm::core::num::flt2dec::strategy::interval {

// floor(log10(2^(e + 1))) and floor(log10(3 * 2^e)): k for the interval
// widths 2 * 2^e and 3 * 2^e, in fixed point (2^41 * log10 2 and 2^41 *
// log10 3, rounded down; exact for |e| below 5000).
constexpr i32 k_of_width(i32 e, bool three) {
  constexpr i64 LOG10_2 = 661971961083;
  constexpr i64 LOG10_3 = 1049200734846;
  return static_cast<i32>(three ? (e * LOG10_2 + LOG10_3) >> 41 : ((e + 1) * LOG10_2) >> 41);
}

// ceil(k * log2 10): the binary exponent of the table entry for 10^-k is
// 127 + this (2^38 * log2 10 rounded down; exact for |k| below 1000).
constexpr i32 ceil_log2_pow10(i32 k) {
  constexpr i64 LOG2_10 = 913124641741;
  return k == 0 ? 0 : static_cast<i32>((k * LOG2_10) >> 38) + 1;
}

// 10^-k * 2^(127 + ceil(k * log2 10)) rounded up to an integer in [2^127,
// 2^128), for k from K_MIN to K_MAX (every width of binary16, binary32 and
// binary64 values); exact for -55 <= k <= 0, where it is 5^-k shifted.
struct Pow10Entry {
  u64 hi;
  u64 lo;
};

inline constexpr i32 K_MIN = -324;
inline constexpr i32 K_MAX = 292;
inline constexpr usize POW10_LEN = static_cast<usize>(K_MAX - K_MIN + 1);
inline constexpr i32 EXACT_K_MIN = -55;

struct Pow10Table {
  Pow10Entry entries[POW10_LEN];
  constexpr const Pow10Entry& operator[](usize i) const { return entries[i]; }
};

// Process-wide data of the library, computed when it is compiled.
extern NOLM_API const Pow10Table POW10;

// The shortest digits as one integer: `sig` has `len` decimal digits (1 to
// 17, the last not zero) and is worth 0.d1..dn * 10^exp, as with `Digits`.
struct Decimal {
  u64 sig;
  usize len;
  i16 exp;
};

// The shortest digits of a decoded binary16, binary32 or binary64 value,
// or None when the value must go to the exact strategies.
NOLM_API Option<Decimal> to_decimal_opt(const decoder::FiniteParts& d);

// The same into buf[0..buf_len) (buf_len >= MAX_SIG_DIGITS; all of its
// first MAX_SIG_DIGITS bytes are written).
NOLM_API Option<Digits> format_shortest_opt(const decoder::FiniteParts& d, u8* buf, usize buf_len);

// The same, with grisu (and through it dragon) for the declined values.
NOLM_API Digits format_shortest(const decoder::FiniteParts& d, u8* buf, usize buf_len);

// The digits of a `Decimal` as ASCII, padded with zeros to 17 places:
// bytes 0..7 in `lo`, 8..15 in `hi` (the first in the lowest byte, the
// first in memory on this little-endian target) and byte 16 in `last`, so
// that a layout can store them without a digit buffer to copy from.
struct Ascii17 {
  u64 lo;
  u64 hi;
  u8 last;
};

// The eight decimal digits of x (x < 10^8, leading zeros kept) as ASCII,
// first digit in the lowest byte: split into halves, quarters and single
// digits in the lanes of one 64-bit word (the quotients by 100 and 10 are
// exact multiply-shifts below 10^4 and 100).
inline u64 eight_digits(u32 x) {
  u64 t = static_cast<u64>(x / 10000) | (static_cast<u64>(x % 10000) << 32);
  u64 hundreds = ((t * 10486) >> 20) & 0x0000007F0000007Full;
  t = hundreds | ((t - hundreds * 100) << 16);
  u64 tens = ((t * 103) >> 10) & 0x000F000F000F000Full;
  t = tens | ((t - tens * 10) << 8);
  return t + 0x3030303030303030ull;
}

inline Ascii17 ascii17(const Decimal& d) {
  u64 v = d.sig * INT_POW10[17 - d.len];  // seventeen digits, below 10^17
  u64 top = v / 1000000000;
  u32 rest = static_cast<u32>(v - top * 1000000000);
  u32 mid = rest / 10;
  return {eight_digits(static_cast<u32>(top)), eight_digits(mid),
          static_cast<u8>('0' + (rest - mid * 10))};
}

}  // namespace nolm::core::num::flt2dec::strategy::interval
