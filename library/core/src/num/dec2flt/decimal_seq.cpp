#include "core/src/num/dec2flt/decimal_seq.h"

#include "core/src/num/dec2flt/common.h"
#include "core/src/num/dec2flt/parse.h"

namespace nolm::core::num::dec2flt {

u64 DecimalSeq::round() const {
  if (num_digits == 0 || decimal_point < 0) return 0;
  if (decimal_point > 18) return ~u64(0);
  const usize dp = static_cast<usize>(decimal_point);
  u64 n = 0;
  for (usize i = 0; i < dp; ++i) {
    n *= 10;
    if (i < num_digits) n += digits[i];
  }
  bool round_up = false;
  if (dp < num_digits) {
    round_up = digits[dp] >= 5;
    if (digits[dp] == 5 && dp + 1 == num_digits) {
      // Exactly half, unless digits were dropped: ties go to even.
      round_up = truncated || (dp != 0 && (digits[dp - 1] & 1) != 0);
    }
  }
  return n + (round_up ? 1 : 0);
}

namespace {

// How many integer digits multiplying the stored number by 2^shift adds.
usize number_of_digits_decimal_left_shift(const DecimalSeq& d, usize shift) {
  using decimal_seq::LEFT_SHIFT;
  using decimal_seq::LEFT_SHIFT_POW5;
  shift &= 63;
  const u16 x_a = LEFT_SHIFT[shift];
  const u16 x_b = LEFT_SHIFT[shift + 1];
  const usize num_new_digits = x_a >> 11;
  const usize pow5_a = x_a & 0x7FF;
  const usize pow5_b = x_b & 0x7FF;
  // The digits compared below those of 5^shift: one digit fewer.
  for (usize i = 0; i < pow5_b - pow5_a; ++i) {
    const u8 p5 = LEFT_SHIFT_POW5[pow5_a + i];
    if (i >= d.num_digits) return num_new_digits - 1;
    if (d.digits[i] == p5) continue;
    return d.digits[i] < p5 ? num_new_digits - 1 : num_new_digits;
  }
  return num_new_digits;
}

}  // namespace

void DecimalSeq::left_shift(usize shift) {
  if (num_digits == 0) return;
  const usize num_new_digits = number_of_digits_decimal_left_shift(*this, shift);
  usize read_index = num_digits;
  usize write_index = num_digits + num_new_digits;
  // Each step's sum is below 10 * 2^60 + 9 * 2^60, well within 64 bits.
  u64 n = 0;
  auto emit = [&](u64 value) {
    const u64 quotient = value / 10;
    const u64 remainder = value - 10 * quotient;
    --write_index;
    if (write_index < MAX_DIGITS)
      digits[write_index] = static_cast<u8>(remainder);
    else if (remainder > 0)
      truncated = true;
    return quotient;
  };
  while (read_index != 0) {
    --read_index;
    n = emit(n + (static_cast<u64>(digits[read_index]) << shift));
  }
  while (n > 0) n = emit(n);
  num_digits += num_new_digits;
  if (num_digits > MAX_DIGITS) num_digits = MAX_DIGITS;
  decimal_point += static_cast<i32>(num_new_digits);
  trim();
}

void DecimalSeq::right_shift(usize shift) {
  usize read_index = 0;
  usize write_index = 0;
  u64 n = 0;
  // Gather leading digits until the quotient's first digit is non-zero.
  while ((n >> shift) == 0) {
    if (read_index < num_digits) {
      n = 10 * n + digits[read_index];
      ++read_index;
    } else if (n == 0) {
      return;
    } else {
      while ((n >> shift) == 0) {
        n *= 10;
        ++read_index;
      }
      break;
    }
  }
  decimal_point -= static_cast<i32>(read_index) - 1;
  if (decimal_point < -DECIMAL_POINT_RANGE) {
    // Beyond any format's smallest value: zero.
    num_digits = 0;
    decimal_point = 0;
    truncated = false;
    return;
  }
  const u64 mask = (u64(1) << shift) - 1;
  while (read_index < num_digits) {
    const u8 new_digit = static_cast<u8>(n >> shift);
    n = 10 * (n & mask) + digits[read_index];
    ++read_index;
    digits[write_index] = new_digit;
    ++write_index;
  }
  while (n > 0) {
    const u8 new_digit = static_cast<u8>(n >> shift);
    n = 10 * (n & mask);
    if (write_index < MAX_DIGITS) {
      digits[write_index] = new_digit;
      ++write_index;
    } else if (new_digit > 0) {
      truncated = true;
    }
  }
  num_digits = write_index;
  trim();
}

namespace decimal_seq {

namespace {

// Stores digits from the cursor, eight per step while they fit the buffer.
void read_digits(ByteCursor& c, DecimalSeq& d) {
  while (c.remaining() >= 8 && d.num_digits + 8 <= DecimalSeq::MAX_DIGITS) {
    const u64 w = c.read_u64();
    if (!is_8digits(w)) break;
    const u64 values = w - 0x3030303030303030ull;
    __builtin_memcpy(&d.digits[d.num_digits], &values, 8);
    d.num_digits += 8;
    c.pos += 8;
  }
  while (!c.at_end() && is_digit(*c.pos)) {
    d.try_add_digit(static_cast<u8>(*c.pos - '0'));
    ++c.pos;
  }
}

}  // namespace

DecimalSeq parse_decimal_seq(const u8* text, usize len) {
  DecimalSeq d;
  ByteCursor c{text, text + len};
  // The decimal point is tracked in 64 bits: a text may hold more fraction
  // digits than 32 bits count.
  i64 decimal_point = 0;
  while (c.peek() == '0') ++c.pos;
  read_digits(c, d);
  if (c.peek() == '.') {
    ++c.pos;
    const u8* first = c.pos;
    // Zeros right after the point are not significant while nothing else
    // has been stored; they still move the decimal point.
    if (d.num_digits == 0) {
      while (c.peek() == '0') ++c.pos;
    }
    read_digits(c, d);
    decimal_point = -static_cast<i64>(c.pos - first);
  }
  if (d.num_digits != 0) {
    // Trailing zeros (possibly across the point) are not kept: walk back
    // over the digits read so far.
    usize trailing_zeros = 0;
    for (const u8* p = c.pos; p != text;) {
      --p;
      if (*p == '0')
        ++trailing_zeros;
      else if (*p != '.')
        break;
    }
    decimal_point += static_cast<i64>(trailing_zeros);
    d.num_digits -= trailing_zeros;
    decimal_point += static_cast<i64>(d.num_digits);
    if (d.num_digits > DecimalSeq::MAX_DIGITS) {
      // Trailing zeros were removed above, so a non-zero digit was dropped.
      d.truncated = true;
      d.num_digits = DecimalSeq::MAX_DIGITS;
    }
  }
  i64 exponent;
  if (parse::parse_scientific(c, exponent)) decimal_point += exponent;
  // Far outside every format's range either way; the bound keeps later
  // arithmetic on decimal_point within 32 bits.
  constexpr i64 LIMIT = i64(1) << 30;
  if (decimal_point > LIMIT) decimal_point = LIMIT;
  if (decimal_point < -LIMIT) decimal_point = -LIMIT;
  d.decimal_point = static_cast<i32>(decimal_point);
  return d;
}

}  // namespace decimal_seq
}  // namespace nolm::core::num::dec2flt
