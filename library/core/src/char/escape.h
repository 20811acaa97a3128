// The escapes of characters used by the Debug forms of text and characters.
//
// An escape is at most 10 bytes ("\u{10ffff}"); it is either the character
// itself (its UTF-8 encoding) or a backslash sequence.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::char_ {

struct EscapeDebugExtArgs {
  bool escape_grapheme_extended;
  bool escape_single_quote;
  bool escape_double_quote;
};

// The escaped form of one character, held inline.
struct EscapeDebug {
  u8 buf[10];
  u8 len;
  bool is_char_itself;  // the escape is the character's own encoding

  Str as_str() const { return Str(reinterpret_cast<const char*>(buf), len); }
};

NOLM_API EscapeDebug escape_debug_ext(char32_t c, EscapeDebugExtArgs args);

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

}  // namespace nolm::core::char_
