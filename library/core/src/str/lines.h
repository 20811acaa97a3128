// Lines and white-space-separated words of a text.
//
// `lines(s)` yields the lines of `s` without their endings. A line ends at
// "\n" or "\r\n"; a "\r" not followed by "\n" stays in the line. A final
// ending does not start another, empty line: "a\nb\n" and "a\nb" both give
// "a", "b", while "a\n\n" gives "a", "".
//
// `split_whitespace(s)` yields the non-empty runs of characters between
// Unicode white space (the White_Space property): "  a \u3000b\n" gives
// "a", "b".
//
// Both are iterators with `next()` and work in range-for.
#pragma once

#include "core/src/char/methods.h"
#include "core/src/char/utf8.h"
#include "core/src/iter/cursor.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/split.h"
#include "core/src/str/str.h"

namespace nolm::core::str {

class Lines {
 public:
  explicit Lines(Str s) : end_(s.ptr + s.len), pieces_(split_terminator(s, U'\n')) {}

  Option<Str> next() {
    Option<Str> piece = pieces_.next();
    if (piece.is_none()) return None;
    Str line = *piece;
    // A piece that stops before the end was followed by "\n"; only then is
    // a "\r" before it part of the ending.
    const bool terminated = line.ptr + line.len != end_;
    if (terminated && line.len != 0 && line.ptr[line.len - 1] == '\r') --line.len;
    return line;
  }

  auto begin() { return ::nolm::core::iter::Cursor<Lines>(this); }
  ::nolm::core::iter::End end() const { return {}; }

 private:
  const char* end_;
  SplitInternal<CharSearcher> pieces_;
};

class SplitWhitespace {
 public:
  explicit SplitWhitespace(Str s) : rest_(s) {}

  Option<Str> next() {
    usize i = 0;
    while (i < rest_.len) {  // skip white space
      usize n = 0;
      if (!char_::is_whitespace(char_::decode_utf8_unchecked(rest_.bytes() + i, &n))) break;
      i += n;
    }
    if (i == rest_.len) {
      rest_ = Str(rest_.ptr + rest_.len, 0);
      return None;
    }
    usize j = i;
    while (j < rest_.len) {  // the word
      usize n = 0;
      if (char_::is_whitespace(char_::decode_utf8_unchecked(rest_.bytes() + j, &n))) break;
      j += n;
    }
    const Str word = rest_.slice_unchecked(i, j - i);
    rest_ = rest_.slice_unchecked(j, rest_.len - j);
    return word;
  }

  auto begin() { return ::nolm::core::iter::Cursor<SplitWhitespace>(this); }
  ::nolm::core::iter::End end() const { return {}; }

 private:
  Str rest_;
};

inline Lines lines(Str s) {
  return Lines(s);
}
inline SplitWhitespace split_whitespace(Str s) {
  return SplitWhitespace(s);
}

}  // namespace nolm::core::str
