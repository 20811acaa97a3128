// Conversions between characters, integers and one-character texts, and
// their errors. Each error's Display pads a fixed message:
//
//   CharTryFromError            "converted integer out of range for `char`"
//   ParseCharError EmptyString  "cannot parse char from empty string"
//   ParseCharError TooManyChars "too many characters in string"
//   TryFromCharError            "unicode code point out of range"
//
// A character (`char32_t`) is a Unicode scalar value: U+0000-U+D7FF or
// U+E000-U+10FFFF.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::char_ {

using option::None;
using option::Option;
using result::Err;
using result::Ok;
using result::Result;

inline constexpr char32_t MAX = 0x10FFFF;
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// An integer that is not a Unicode scalar value.
struct CharTryFromError {
  friend constexpr bool operator==(CharTryFromError, CharTryFromError) { return true; }
};

// A character that does not fit the narrower code unit asked for.
struct TryFromCharError {
  friend constexpr bool operator==(TryFromCharError, TryFromCharError) { return true; }
};

enum class CharErrorKind : u8 { EmptyString, TooManyChars };

// A text that is not exactly one character.
struct ParseCharError {
  CharErrorKind kind;
  friend constexpr bool operator==(ParseCharError a, ParseCharError b) { return a.kind == b.kind; }
};

constexpr bool is_scalar_value(u32 i) {
  return i < 0xD800 || (i >= 0xE000 && i <= 0x10FFFF);
}

constexpr Option<char32_t> from_u32(u32 i) {
  if (!is_scalar_value(i)) return None;
  return static_cast<char32_t>(i);
}

inline Result<char32_t, CharTryFromError> try_from_u32(u32 i) {
  if (!is_scalar_value(i)) return Err(CharTryFromError{});
  return Ok(static_cast<char32_t>(i));
}

// The one character of `s`.
NOLM_API Result<char32_t, ParseCharError> from_str(Str s);

// The character as one byte (U+0000-U+00FF) or one UTF-16-sized unit
// (U+0000-U+FFFF).
inline Result<u8, TryFromCharError> try_into_u8(char32_t c) {
  if (c > 0xFF) return Err(TryFromCharError{});
  return Ok(static_cast<u8>(c));
}
inline Result<u16, TryFromCharError> try_into_u16(char32_t c) {
  if (c > 0xFFFF) return Err(TryFromCharError{});
  return Ok(static_cast<u16>(c));
}

NOLM_API fmt::Result display_char_try_from_error(fmt::Formatter& f);
NOLM_API fmt::Result debug_char_try_from_error(fmt::Formatter& f);
NOLM_API fmt::Result display_try_from_char_error(fmt::Formatter& f);
NOLM_API fmt::Result debug_try_from_char_error(fmt::Formatter& f);
NOLM_API fmt::Result display_parse_char_error(ParseCharError e, fmt::Formatter& f);
NOLM_API fmt::Result debug_parse_char_error(ParseCharError e, fmt::Formatter& f);

}  // namespace nolm::core::char_

namespace nolm::core::fmt {
template <>
struct Display<char_::CharTryFromError> {
  static Result fmt(const char_::CharTryFromError&, Formatter& f) {
    return char_::display_char_try_from_error(f);
  }
};
template <>
struct Debug<char_::CharTryFromError> {
  static Result fmt(const char_::CharTryFromError&, Formatter& f) {
    return char_::debug_char_try_from_error(f);
  }
};
template <>
struct Display<char_::TryFromCharError> {
  static Result fmt(const char_::TryFromCharError&, Formatter& f) {
    return char_::display_try_from_char_error(f);
  }
};
template <>
struct Debug<char_::TryFromCharError> {
  static Result fmt(const char_::TryFromCharError&, Formatter& f) {
    return char_::debug_try_from_char_error(f);
  }
};
template <>
struct Display<char_::ParseCharError> {
  static Result fmt(const char_::ParseCharError& e, Formatter& f) {
    return char_::display_parse_char_error(e, f);
  }
};
template <>
struct Debug<char_::ParseCharError> {
  static Result fmt(const char_::ParseCharError& e, Formatter& f) {
    return char_::debug_parse_char_error(e, f);
  }
};
}  // namespace nolm::core::fmt
