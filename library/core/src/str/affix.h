// Prefixes and suffixes of text.
//
// `starts_with` / `ends_with` test for a text or a character at one end;
// `strip_prefix` / `strip_suffix` return the rest after removing it once,
// or None when it is not there. An empty prefix or suffix is always there.
// Comparing the ends needs no search, so these compare bytes directly.
#pragma once

#include "core/src/char/scalar.h"
#include "core/src/char/utf8.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::str {

inline bool starts_with(Str s, Str prefix) {
  return s.len >= prefix.len && Str(s.ptr, prefix.len) == prefix;
}
inline bool ends_with(Str s, Str suffix) {
  return s.len >= suffix.len && Str(s.ptr + (s.len - suffix.len), suffix.len) == suffix;
}

namespace internal {
// The UTF-8 form of a character as a text over `buf`.
inline Str encode_char(char32_t c, u8 (&buf)[4], const Location& loc) {
  char_::check_scalar_value(c, loc);
  return Str(reinterpret_cast<const char*>(buf), char_::encode_utf8_raw_unchecked(c, buf));
}
}  // namespace internal

inline bool starts_with(Str s, char32_t c, const Location& loc = Location::caller()) {
  u8 buf[4];
  return starts_with(s, internal::encode_char(c, buf, loc));
}
inline bool ends_with(Str s, char32_t c, const Location& loc = Location::caller()) {
  u8 buf[4];
  return ends_with(s, internal::encode_char(c, buf, loc));
}

inline Option<Str> strip_prefix(Str s, Str prefix) {
  if (!starts_with(s, prefix)) return None;
  return s.slice_unchecked(prefix.len, s.len - prefix.len);
}
inline Option<Str> strip_suffix(Str s, Str suffix) {
  if (!ends_with(s, suffix)) return None;
  return s.slice_unchecked(0, s.len - suffix.len);
}
inline Option<Str> strip_prefix(Str s, char32_t c, const Location& loc = Location::caller()) {
  u8 buf[4];
  return strip_prefix(s, internal::encode_char(c, buf, loc));
}
inline Option<Str> strip_suffix(Str s, char32_t c, const Location& loc = Location::caller()) {
  u8 buf[4];
  return strip_suffix(s, internal::encode_char(c, buf, loc));
}

}  // namespace nolm::core::str
