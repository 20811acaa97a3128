// `DecimalSeq`: a decimal number as a buffer of up to 768 digits, the exact
// representation behind the slow path of float parsing.
//
//   value = 0.d[0] d[1] ... d[num_digits - 1] * 10^decimal_point
//
// Digits are stored as values 0-9, the first one non-zero, without trailing
// zeros (after `trim`). When non-zero digits had to be dropped beyond the
// buffer, `truncated` is set: the true value is then a little larger than the
// stored one, which matters only to break an exact tie in `round`.
//
// Multiplying and dividing by powers of two (`left_shift`, `right_shift`,
// s <= 60) keep the number exact up to the buffer's size; `round` reads the
// integer part rounded to nearest, ties to even. decimal_point is kept
// within +-2047 by the callers, which treat anything beyond as overflow or
// underflow. 768 digits are enough: a binary64 halfway point between two
// subnormals has at most 767 significant decimal digits, so every tie that
// can occur is decided by the stored digits and `truncated`.
//
// The left-shift tables follow from one rule. Multiplying 0.D by 2^s adds as
// many integer digits as 2^s has, or one less when D compares below the
// digits of 5^s (since 2^s * 5^s = 10^s). LEFT_SHIFT[s] holds that count in
// its top 5 bits and, in its low 11 bits, the offset of 5^s's digits in
// LEFT_SHIFT_POW5, the digits of 5^1, 5^2, ..., 5^60 one after another.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::num::dec2flt {

struct DecimalSeq {
  static constexpr usize MAX_DIGITS = 768;
  // More integer digits than this may not fit 64 bits: round() saturates.
  static constexpr usize MAX_DIGITS_WITHOUT_OVERFLOW = 19;
  static constexpr i32 DECIMAL_POINT_RANGE = 2047;

  usize num_digits = 0;
  i32 decimal_point = 0;
  bool truncated = false;
  u8 digits[MAX_DIGITS] = {};

  // Appends a digit when there is room; counts it either way.
  void try_add_digit(u8 digit) {
    if (num_digits < MAX_DIGITS) digits[num_digits] = digit;
    ++num_digits;
  }

  // Drops trailing zero digits.
  void trim() {
    while (num_digits != 0 && digits[num_digits - 1] == 0) --num_digits;
  }

  // The integer part rounded to nearest, ties to even (a tie with
  // `truncated` set rounds up): 0 when the value is zero or below 0.1
  // (decimal_point < 0), the largest 64-bit value when it has 19 or more
  // integer digits.
  NOLM_API u64 round() const;
  // Multiplies by 2^shift, 0 <= shift <= 60.
  NOLM_API void left_shift(usize shift);
  // Divides by 2^shift, 0 <= shift <= 60. A result that moves decimal_point
  // below -DECIMAL_POINT_RANGE becomes zero.
  NOLM_API void right_shift(usize shift);
};

namespace decimal_seq {

// The text of a number already accepted by parse::parse_number (sign
// removed) as a DecimalSeq.
NOLM_API DecimalSeq parse_decimal_seq(const u8* text, usize len);

inline constexpr usize MAX_SHIFT = 60;

namespace internal {

struct LeftShiftTables {
  u16 table[65] = {};
  u8 pow5[1308] = {};
};

// Number of decimal digits of 2^s.
constexpr u16 digits_of_pow2(usize s) {
  // 2^s as decimal digits, least significant first; 2^60 has 19 digits.
  u8 d[20] = {1};
  usize n = 1;
  for (usize i = 0; i < s; ++i) {
    u8 carry = 0;
    for (usize j = 0; j < n; ++j) {
      const u8 v = static_cast<u8>(d[j] * 2 + carry);
      d[j] = v % 10;
      carry = v / 10;
    }
    if (carry) d[n++] = carry;
  }
  return static_cast<u16>(n);
}

constexpr LeftShiftTables make_left_shift_tables() {
  LeftShiftTables t;
  // 5^s as decimal digits, least significant first; 5^60 has 42 digits.
  u8 p[48] = {1};
  usize n = 1;
  usize offset = 0;
  for (usize s = 1; s <= MAX_SHIFT; ++s) {
    u8 carry = 0;
    for (usize j = 0; j < n; ++j) {
      const u8 v = static_cast<u8>(p[j] * 5 + carry);
      p[j] = v % 10;
      carry = v / 10;
    }
    if (carry) p[n++] = carry;
    t.table[s] = static_cast<u16>((digits_of_pow2(s) << 11) | offset);
    for (usize j = 0; j < n; ++j) t.pow5[offset + j] = p[n - 1 - j];
    offset += n;
  }
  // Past the last shift the entries only mark the end of the digits.
  for (usize s = MAX_SHIFT + 1; s < 65; ++s) t.table[s] = static_cast<u16>(offset);
  return t;
}

inline constexpr LeftShiftTables LEFT_SHIFT_TABLES = make_left_shift_tables();

}  // namespace internal

inline constexpr const u16 (&LEFT_SHIFT)[65] = internal::LEFT_SHIFT_TABLES.table;
inline constexpr const u8 (&LEFT_SHIFT_POW5)[1308] = internal::LEFT_SHIFT_TABLES.pow5;
static_assert((LEFT_SHIFT[64] & 0x7FF) == 1308, "the digits of 5^1 ... 5^60 fill the table");
static_assert(LEFT_SHIFT[1] == ((1 << 11) | 0) && LEFT_SHIFT[2] == ((1 << 11) | 1));

}  // namespace decimal_seq
}  // namespace nolm::core::num::dec2flt
