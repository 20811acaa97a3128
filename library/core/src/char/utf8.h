// UTF-8 encoding and decoding of single characters, without checks.
//
//   below U+0080    0xxxxxxx
//   below U+0800    110xxxxx 10xxxxxx
//   below U+10000   1110xxxx 10xxxxxx 10xxxxxx
//   otherwise       11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
//
// The decoders read text that is already known to be valid UTF-8 (a `Str`)
// and never look past the character they decode.
#pragma once

#include "core/src/primitive.h"

namespace nolm::core::char_ {

// Encodes `c` as UTF-8 into `out` (room for 4 bytes); returns the length.
constexpr usize encode_utf8_raw_unchecked(char32_t c, u8* out) {
  if (c < 0x80) {
    out[0] = static_cast<u8>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<u8>(0xC0 | (c >> 6));
    out[1] = static_cast<u8>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<u8>(0xE0 | (c >> 12));
    out[1] = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<u8>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<u8>(0xF0 | (c >> 18));
  out[1] = static_cast<u8>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<u8>(0x80 | (c & 0x3F));
  return 4;
}

constexpr usize len_utf8(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The length of the sequence that `lead` starts in valid UTF-8.
constexpr usize utf8_len_from_lead(u8 lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Decodes the character that starts at `p` in valid UTF-8; stores its length.
constexpr char32_t decode_utf8_unchecked(const u8* p, usize* len) {
  const u32 lead = p[0];
  *len = utf8_len_from_lead(p[0]);
  switch (*len) {
    case 1:
      return lead;
    case 2:
      return ((lead & 0x1F) << 6) | (p[1] & 0x3Fu);
    case 3:
      return ((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    default:
      return ((lead & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
             (p[3] & 0x3Fu);
  }
}

// Decodes the character that ends just before `end` in valid UTF-8 whose
// first byte is at or after `begin`; stores its length.
constexpr char32_t decode_utf8_before_unchecked(const u8* begin, const u8* end, usize* len) {
  const u8* p = end - 1;
  while (p > begin && (*p & 0xC0) == 0x80) --p;
  return decode_utf8_unchecked(p, len);
}

}  // namespace nolm::core::char_
