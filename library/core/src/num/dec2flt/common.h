// Pieces shared by the tiers of decimal-to-binary conversion: eight-digit
// steps over byte text, and `BinaryResult`, the significand and biased
// exponent a tier decides on.
//
// Eight digits at a time: the eight bytes are loaded as one little-endian
// word w. Each byte is a digit exactly when adding 0x46 does not carry into
// its top bit (byte <= '9') and subtracting 0x30 does not borrow (byte >=
// '0'), so
//
//   ((w + 0x4646464646464646) | (w - 0x3030303030303030)) & 0x8080808080808080
//
// is zero exactly for eight digits. Their value is then assembled in three
// multiplications: pairs of digits, then pairs of pairs, then the two halves.
#pragma once

#include "core/src/primitive.h"

namespace nolm::core::num::dec2flt {

// What a conversion tier decided: f is the significand without its hidden
// bit, e the biased exponent. Zero is (0, 0), infinity (0, INFINITE_POWER);
// e = -1 means the tier could not decide and the slow path must.
struct BinaryResult {
  u64 f = 0;
  i32 e = 0;
  friend constexpr bool operator==(const BinaryResult&, const BinaryResult&) = default;
};

// A cursor over the bytes [pos, end).
struct ByteCursor {
  const u8* pos;
  const u8* end;

  usize remaining() const { return static_cast<usize>(end - pos); }
  bool at_end() const { return pos == end; }
  // The next byte, or 0 at the end (0 is neither a digit nor a marker).
  u8 peek() const { return pos != end ? *pos : 0; }
  // The next eight bytes as a little-endian word; needs remaining() >= 8.
  u64 read_u64() const {
    u64 w;
    __builtin_memcpy(&w, pos, 8);
    return w;
  }
};

constexpr bool is_digit(u8 c) {
  return static_cast<u8>(c - '0') < 10;
}

constexpr bool is_8digits(u64 w) {
  const u64 a = w + 0x4646464646464646ull;
  const u64 b = w - 0x3030303030303030ull;
  return ((a | b) & 0x8080808080808080ull) == 0;
}

// The value of eight ASCII digits loaded little-endian (first digit in the
// low byte); the word must satisfy is_8digits.
constexpr u32 parse_8digits(u64 w) {
  constexpr u64 MASK = 0x000000FF000000FFull;
  constexpr u64 MUL1 = 0x000F424000000064ull;  // 100 + (1000000 << 32)
  constexpr u64 MUL2 = 0x0000271000000001ull;  // 1 + (10000 << 32)
  w -= 0x3030303030303030ull;
  // Each byte pair (low byte = earlier digit) becomes 10 * first + second in
  // its low byte.
  w = (w * 10) + (w >> 8);
  // Pick the pair values at bytes 0, 2, 4, 6 and weigh them by 10^6, 10^4,
  // 10^2 and 1; the sum lands in the high half.
  w = (((w & MASK) * MUL1) + (((w >> 16) & MASK) * MUL2)) >> 32;
  return static_cast<u32>(w);
}

}  // namespace nolm::core::num::dec2flt
