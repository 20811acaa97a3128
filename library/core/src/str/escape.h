// The escaped forms of a text: iterators over the concatenated escapes of
// its characters, with a Display form that writes what is left (no padding).
//
//   escape_debug(s)    the first character escaped as char_::escape_debug
//                      (everything escaped, grapheme extenders included);
//                      every later one with extenders left as they are and
//                      both quotes escaped, so "\u{301}\u{301}" (two
//                      combining acute accents) gives \u{301} and the raw
//                      second accent
//   escape_default(s)  each character as char_::escape_default
//   escape_unicode(s)  each character as char_::escape_unicode
#pragma once

#include "core/src/iter/cursor.h"
#include "core/src/api.h"
#include "core/src/char/escape.h"
#include "core/src/char/utf8.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::str {

namespace internal {

// The escape of the character being iterated, and the text after it; each
// later character is escaped with `Escape`.
template <class Esc, Esc (*Escape)(char32_t)>
class FlatEscape {
 public:
  constexpr FlatEscape(Esc front, Str rest) : front_(front), rest_(rest) {}

  Option<char32_t> next() {
    for (;;) {
      if (Option<char32_t> c = front_.next()) return c;
      if (rest_.is_empty()) return option::None;
      usize n = 0;
      const char32_t c = char_::decode_utf8_unchecked(rest_.bytes(), &n);
      rest_ = rest_.slice_unchecked(n, rest_.len - n);
      front_ = Escape(c);
    }
  }
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<FlatEscape>(this); }
  ::nolm::core::iter::End end() const { return {}; }

  // Characters that stand for themselves go out in stretches of the text.
  fmt::Result fmt(fmt::Formatter& f) const {
    NOLM_TRY(front_.fmt(f));
    const u8* b = rest_.bytes();
    usize stretch = 0;
    usize i = 0;
    while (i < rest_.len) {
      usize n = 0;
      const char32_t c = char_::decode_utf8_unchecked(b + i, &n);
      const Esc e = Escape(c);
      if (!e.is_char_itself()) {
        if (i > stretch) NOLM_TRY(f.write_str(rest_.slice_unchecked(stretch, i - stretch)));
        NOLM_TRY(e.fmt(f));
        stretch = i + n;
      }
      i += n;
    }
    if (rest_.len > stretch) {
      NOLM_TRY(f.write_str(rest_.slice_unchecked(stretch, rest_.len - stretch)));
    }
    return fmt::ok();
  }

 private:
  Esc front_;
  Str rest_;
};

inline char_::EscapeDebug escape_debug_rest(char32_t c) {
  return char_::escape_debug_ext(c, {false, true, true});
}

}  // namespace internal

class EscapeDebug : public internal::FlatEscape<char_::EscapeDebug, &internal::escape_debug_rest> {
 public:
  using FlatEscape::FlatEscape;
};
class EscapeDefault : public internal::FlatEscape<char_::EscapeDefault, &char_::escape_default> {
 public:
  using FlatEscape::FlatEscape;
};
class EscapeUnicode : public internal::FlatEscape<char_::EscapeUnicode, &char_::escape_unicode> {
 public:
  using FlatEscape::FlatEscape;
};

NOLM_API EscapeDebug escape_debug(Str s);
NOLM_API EscapeDefault escape_default(Str s);
NOLM_API EscapeUnicode escape_unicode(Str s);

}  // namespace nolm::core::str

namespace nolm::core::fmt {
template <>
struct Display<str::EscapeDebug> {
  static Result fmt(const str::EscapeDebug& e, Formatter& f) { return e.fmt(f); }
};
template <>
struct Display<str::EscapeDefault> {
  static Result fmt(const str::EscapeDefault& e, Formatter& f) { return e.fmt(f); }
};
template <>
struct Display<str::EscapeUnicode> {
  static Result fmt(const str::EscapeUnicode& e, Formatter& f) { return e.fmt(f); }
};
}  // namespace nolm::core::fmt
