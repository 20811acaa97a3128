// Encoding one code point into a caller's buffer as UTF-8 or UTF-16, with
// the length check. A buffer that is too short is a programming error and
// panics:
//
//   "encode_utf8: need 3 bytes to encode U+20AC but buffer has just 2"
//
// The code point may be any value up to U+10FFFF, surrogates included
// (they encode as three bytes / one unit, as WTF-8 and unpaired UTF-16 need).
#pragma once

#include "core/src/char/utf8.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::core::char_::methods {

// Number of 16-bit units of `code` in UTF-16.
constexpr usize len_utf16(u32 code) {
  return code < 0x10000 ? 1 : 2;
}

// Writes the UTF-8 form of `code` at the start of `dst`; returns the part
// written.
inline Slice<u8> encode_utf8_raw(u32 code, Slice<u8> dst) {
  const usize len = len_utf8(static_cast<char32_t>(code));
  if (NOLM_UNLIKELY(dst.len < len)) encode_utf8_raw_fail(code, len, dst.len);
  encode_utf8_raw_unchecked(static_cast<char32_t>(code), dst.ptr);
  return Slice<u8>(dst.ptr, len);
}

// Writes the UTF-16 form of `code` (a surrogate pair above U+FFFF) at the
// start of `dst`; returns the part written.
inline Slice<u16> encode_utf16_raw(u32 code, Slice<u16> dst) {
  const usize len = len_utf16(code);
  if (NOLM_UNLIKELY(dst.len < len)) encode_utf16_raw_fail(code, len, dst.len);
  if (len == 1) {
    dst.ptr[0] = static_cast<u16>(code);
  } else {
    const u32 c = code - 0x10000;
    dst.ptr[0] = static_cast<u16>(0xD800 | (c >> 10));
    dst.ptr[1] = static_cast<u16>(0xDC00 | (c & 0x3FF));
  }
  return Slice<u16>(dst.ptr, len);
}

}  // namespace nolm::core::char_::methods
