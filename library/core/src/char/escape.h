// The escaped forms of a character, as iterators over their characters
// with a Display form that writes what is left of them.
//
//   escape_debug_ext(c, args)  the Debug escape; `args` choose whether
//                              grapheme extenders and each quote are escaped:
//                              \0 \t \n \r \' \" \\ , non-printable characters
//                              (and extenders, if asked) as \u{...}, the rest
//                              as the character itself
//   escape_debug(c)            escape_debug_ext with everything escaped
//   escape_default(c)          \t \r \n \' \" \\ , U+0020-U+007E as
//                              themselves, everything else as \u{...}
//   escape_unicode(c)          \u{...} always
//
// \u{...} is the code point in lower-case hexadecimal without leading zeros
// (1 to 6 digits), so an escape is at most 10 characters, all ASCII.
//
// `EscapeIterInner` holds either such an ASCII escape (10-byte buffer, the
// alive range [start, end) of it) or, in its literal form, one character
// left unescaped (its UTF-8 bytes in the buffer); Display writes the
// literal form with `write_char` and the escape text with `write_str`.
//
// UTF-8 helpers (encode_utf8_raw_unchecked, len_utf8, ...) are in utf8.h.
#pragma once

#include "core/src/iter/cursor.h"
#include "core/src/api.h"
#include "core/src/char/utf8.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::char_ {

using option::None;
using option::Option;

struct EscapeDebugExtArgs {
  bool escape_grapheme_extended;
  bool escape_single_quote;
  bool escape_double_quote;
};
inline constexpr EscapeDebugExtArgs ESCAPE_ALL{true, true, true};

class EscapeIterInner {
 public:
  static constexpr usize CAPACITY = 10;

  // Nothing left.
  constexpr EscapeIterInner() : data_{}, start_(0), end_(0) {}
  // A backslash and one ASCII character ("\n", "\\", ...).
  static constexpr EscapeIterInner backslash(u8 c) {
    EscapeIterInner e;
    e.data_[0] = '\\';
    e.data_[1] = c;
    e.end_ = 2;
    return e;
  }
  // "\u{" + lower-case hexadecimal without leading zeros + "}".
  static constexpr EscapeIterInner unicode(char32_t c) {
    constexpr char HEX[] = "0123456789abcdef";
    const u32 v = static_cast<u32>(c) & 0x1FFFFF;
    usize digits = 1;
    while (digits < 6 && (v >> (4 * digits)) != 0) ++digits;
    EscapeIterInner e;
    usize n = 0;
    e.data_[n++] = '\\';
    e.data_[n++] = 'u';
    e.data_[n++] = '{';
    for (usize d = digits; d-- > 0;) e.data_[n++] = static_cast<u8>(HEX[(v >> (4 * d)) & 0xF]);
    e.data_[n++] = '}';
    e.end_ = static_cast<u8>(n);
    return e;
  }
  // "\x" + two lower-case hexadecimal digits.
  static constexpr EscapeIterInner hex_byte(u8 b) {
    constexpr char HEX[] = "0123456789abcdef";
    EscapeIterInner e;
    e.data_[0] = '\\';
    e.data_[1] = 'x';
    e.data_[2] = static_cast<u8>(HEX[b >> 4]);
    e.data_[3] = static_cast<u8>(HEX[b & 0xF]);
    e.end_ = 4;
    return e;
  }
  // One ASCII byte standing for itself.
  static constexpr EscapeIterInner ascii_byte(u8 b) {
    EscapeIterInner e;
    e.data_[0] = b;
    e.end_ = 1;
    return e;
  }
  // The character itself, unescaped.
  static constexpr EscapeIterInner printable(char32_t c) {
    EscapeIterInner e;
    e.end_ = static_cast<u8>(LITERAL | encode_utf8_raw_unchecked(c, e.data_));
    return e;
  }

  // The literal form: the character stands for itself.
  constexpr bool is_char_itself() const { return (end_ & LITERAL) != 0; }
  // Characters left.
  constexpr usize len() const {
    const usize end = end_ & ~LITERAL;
    if (is_char_itself()) return start_ < end ? 1 : 0;
    return end - start_;
  }
  // The text left: the escape's remaining ASCII, or the character's UTF-8.
  Str as_str() const {
    return Str(reinterpret_cast<const char*>(data_) + start_, (end_ & ~LITERAL) - start_);
  }

  constexpr Option<char32_t> next() {
    const u8 end = end_ & ~LITERAL;
    if (start_ >= end) return None;
    if (is_char_itself()) {
      usize n = 0;
      const char32_t c = decode_utf8_unchecked(data_, &n);
      start_ = end;
      return c;
    }
    return static_cast<char32_t>(data_[start_++]);
  }
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<EscapeIterInner>(this); }
  ::nolm::core::iter::End end() const { return {}; }

  // Writes what is left, without padding.
  NOLM_API fmt::Result fmt(fmt::Formatter& f) const;

 private:
  static constexpr u8 LITERAL = 0x80;  // flag in end_

  u8 data_[CAPACITY];
  u8 start_;
  u8 end_;  // LITERAL | end position
};
static_assert(sizeof(EscapeIterInner) == 12);

// The escape iterators of one character; each is its own type so that it
// prints through its own Display.
class EscapeDebug : public EscapeIterInner {
 public:
  constexpr EscapeDebug() = default;
  constexpr explicit EscapeDebug(EscapeIterInner e) : EscapeIterInner(e) {}
};
class EscapeDefault : public EscapeIterInner {
 public:
  constexpr EscapeDefault() = default;
  constexpr explicit EscapeDefault(EscapeIterInner e) : EscapeIterInner(e) {}
};
class EscapeUnicode : public EscapeIterInner {
 public:
  constexpr EscapeUnicode() = default;
  constexpr explicit EscapeUnicode(EscapeIterInner e) : EscapeIterInner(e) {}
};

NOLM_API EscapeDebug escape_debug_ext(char32_t c, EscapeDebugExtArgs args);
inline EscapeDebug escape_debug(char32_t c) {
  return escape_debug_ext(c, ESCAPE_ALL);
}
NOLM_API EscapeDefault escape_default(char32_t c);
inline EscapeUnicode escape_unicode(char32_t c) {
  return EscapeUnicode(EscapeIterInner::unicode(c));
}

}  // namespace nolm::core::char_

namespace nolm::core::fmt {
template <>
struct Display<char_::EscapeDebug> {
  static Result fmt(const char_::EscapeDebug& e, Formatter& f) { return e.fmt(f); }
};
template <>
struct Display<char_::EscapeDefault> {
  static Result fmt(const char_::EscapeDefault& e, Formatter& f) { return e.fmt(f); }
};
template <>
struct Display<char_::EscapeUnicode> {
  static Result fmt(const char_::EscapeUnicode& e, Formatter& f) { return e.fmt(f); }
};
}  // namespace nolm::core::fmt
