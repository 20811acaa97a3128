// UTF-8 validation and decoding of single code points.
//
// Well-formed sequences (every byte after the first is a continuation byte
// 10xxxxxx, and the second byte also lies in the range below):
//
//   first byte      width   second byte
//   00..7F          1       -
//   C2..DF          2       80..BF
//   E0              3       A0..BF   (no overlong forms)
//   E1..EC, EE..EF  3       80..BF
//   ED              3       80..9F   (no surrogates)
//   F0              4       90..BF   (no overlong forms)
//   F1..F3          4       80..BF
//   F4              4       80..8F   (nothing above U+10FFFF)
//   80..C1, F5..FF  0       never a first byte
//
// `run_utf8_validation` walks a span once. Runs of ASCII that start at an
// 8-byte-aligned address are skipped 16 bytes (two words) per test; all
// other bytes go through the per-sequence rules above. A multi-byte
// sequence with at least four bytes left is first tested without branches
// (second-byte range from a table, continuation bits with one masked
// compare); only a sequence that fails that test, or one near the end, is
// walked byte by byte to name the error.
#pragma once

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/error.h"

namespace nolm::core::str::validations {

// The width of the sequence a byte starts (0: not a first byte).
inline constexpr u8 UTF8_CHAR_WIDTH[256] = {
    // 0x00..0x7F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x80..0xBF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xC0..0xDF
    0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // 0xE0..0xEF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // 0xF0..0xFF
    4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr usize utf8_char_width(u8 first) {
  return UTF8_CHAR_WIDTH[first];
}

// The payload bits of a continuation byte.
inline constexpr u8 CONT_MASK = 0x3F;

// True for the bytes 80..BF.
constexpr bool is_continuation_byte(u8 b) {
  return static_cast<i8>(b) < -0x40;
}

// Checks that `v` is valid UTF-8; the error says where it stops being so.
NOLM_API Result<Unit, Utf8Error> run_utf8_validation(Slice<const u8> v);

// Decodes the character starting at `*cur` and advances past it; None at
// `end`. The bytes must be valid UTF-8 (later bytes of a sequence are read
// without checking for the end).
inline Option<char32_t> next_code_point(const u8*& cur, const u8* end) {
  if (cur == end) return None;
  u32 x = *cur++;
  if (x < 0x80) return static_cast<char32_t>(x);
  // [[[x y] z] w]: the lead's payload (5, 4 or 3 bits) and 6 bits per byte.
  u32 init = x & 0x1F;
  u32 y = *cur++ & CONT_MASK;
  u32 ch = (init << 6) | y;
  if (x >= 0xE0) {
    u32 y_z = (y << 6) | (*cur++ & CONT_MASK);
    ch = (init << 12) | y_z;  // bit 4 of an E0..EF lead is clear
    if (x >= 0xF0) ch = ((init & 7) << 18) | (y_z << 6) | (*cur++ & CONT_MASK);
  }
  return static_cast<char32_t>(ch);
}

// Decodes the character ending just before `*end` and moves `*end` back to
// its first byte; None at `begin`. The bytes must be valid UTF-8.
inline Option<char32_t> next_code_point_reverse(const u8* begin, const u8*& end) {
  if (end == begin) return None;
  u32 w = *--end;
  if (w < 0x80) return static_cast<char32_t>(w);
  // Walk back over continuation bytes to the lead, gathering payload.
  u32 z = *--end;
  u32 ch = z & (0x7F >> 2);
  if (is_continuation_byte(static_cast<u8>(z))) {
    u32 y = *--end;
    ch = y & (0x7F >> 3);
    if (is_continuation_byte(static_cast<u8>(y))) {
      u32 x = *--end;
      ch = ((x & (0x7F >> 4)) << 6) | (y & CONT_MASK);
    }
    ch = (ch << 6) | (z & CONT_MASK);
  }
  return static_cast<char32_t>((ch << 6) | (w & CONT_MASK));
}

}  // namespace nolm::core::str::validations
