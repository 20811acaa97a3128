// The decimal digit writer shared by the integer formatters (num.cpp) and
// by the direct `NOLM_FORMAT` path of a lone integer (alloc/src/fmt.h),
// which inlines it into the caller instead of calling out of the library.
//
// Digits come four at a time from one division step and two at a time from
// a table of the pairs "00" to "99"; every division by a constant is a
// multiplication by its reciprocal.
#pragma once

#include "core/src/primitive.h"

namespace nolm::core::fmt::num::digits {

#define NOLM_DIGITS_INLINE __attribute__((always_inline)) inline

// The two-digit table: pair k ("00" to "99") at bytes 2k and 2k + 1. A single
// digit d is the second byte of pair d.
struct DigitPairs {
  char bytes[200];
};
constexpr DigitPairs make_digit_pairs() {
  DigitPairs t{};
  for (int k = 0; k < 100; ++k) {
    t.bytes[2 * k] = static_cast<char>('0' + k / 10);
    t.bytes[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return t;
}
inline constexpr DigitPairs DIGIT_PAIRS = make_digit_pairs();
static_assert(sizeof(DIGIT_PAIRS) == 200);

// Pair k (below 100) at p[0..2).
NOLM_DIGITS_INLINE void write_pair(char* p, u32 k) {
  __builtin_memcpy(p, DIGIT_PAIRS.bytes + 2 * k, 2);
}

// Exactly four digits of v (below 10^4), leading zeros kept, at p[0..4).
NOLM_DIGITS_INLINE void write_4_digits(char* p, u32 v) {
  write_pair(p, v / 100);
  write_pair(p + 2, v % 100);
}

// Bytes before the digits that `write_decimal` may overwrite (see below).
inline constexpr usize SCRATCH = 3;

// Writes the decimal digits of n at the end of buf[0..len) and returns the
// index of the first. Four digits per division step while four or more
// remain, then a pair, then a single digit; 0 gives "0".
//
// The last one to three digits are written without branching on their
// number: the pair of (rest mod 100) and the digit of (rest / 100) always go
// into the three bytes in front of what the loop wrote, and the start moves
// back over as many of them as the value has (a pair "0d" ends in the single
// digit d). So up to SCRATCH bytes in front of the returned start may be
// overwritten: `len` must be at least the number of digits the loop writes
// plus SCRATCH (`U32_DIGITS` and `U64_DIGITS` cover every value).
template <class U>
NOLM_DIGITS_INLINE usize write_decimal(U n, char* buf, usize len) {
  char* const end = buf + len;
  char* p = end;
  while (n >= 1000) {
    const u32 r = static_cast<u32>(n % 10000);
    n /= 10000;
    p -= 4;
    write_4_digits(p, r);
  }
  const u32 rest = static_cast<u32>(n);  // below 1000
  write_pair(p - 2, rest % 100);
  p[-3] = DIGIT_PAIRS.bytes[2 * (rest / 100) + 1];
  const usize tail = usize{rest > 9} + usize{rest > 99} + usize{rest != 0 || p == end};
  return static_cast<usize>(p - tail - buf);
}

// Buffer sizes for `write_decimal`: the longest decimal text of each
// carrier plus the scratch bytes.
inline constexpr usize U32_DIGITS = 10 + SCRATCH;
inline constexpr usize U64_DIGITS = 20 + SCRATCH;

#undef NOLM_DIGITS_INLINE

}  // namespace nolm::core::fmt::num::digits
