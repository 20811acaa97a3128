// Trimming text: removing matching characters (or repetitions of a text
// pattern) from its ends.
//
// `trim_matches` removes a character, or the characters satisfying a
// predicate, from both ends; `trim_start_matches` / `trim_end_matches` from
// one end (a text pattern is removed as often as it repeats there). `trim`,
// `trim_start` and `trim_end` remove Unicode white space (the White_Space
// property). The result is a view into the same text.
#pragma once

#include "core/src/char/methods.h"
#include "core/src/char/utf8.h"
#include "core/src/primitive.h"
#include "core/src/str/pattern.h"
#include "core/src/str/str.h"

namespace nolm::core::str {

// Offset of the first character of `s` for which `pred` is false (the
// length when there is none).
template <class Pred>
usize first_unmatched(Str s, Pred pred) {
  usize i = 0;
  while (i < s.len) {
    usize n = 0;
    const char32_t c = char_::decode_utf8_unchecked(s.bytes() + i, &n);
    if (!pred(c)) break;
    i += n;
  }
  return i;
}

// Offset just past the last character of `s` for which `pred` is false
// (0 when there is none).
template <class Pred>
usize last_unmatched_end(Str s, Pred pred) {
  usize j = s.len;
  while (j > 0) {
    usize start = j - 1;
    while (!s.is_char_boundary(start)) --start;
    usize n = 0;
    const char32_t c = char_::decode_utf8_unchecked(s.bytes() + start, &n);
    if (!pred(c)) break;
    j = start;
  }
  return j;
}

template <class Pred>
Str trim_start_matches_by(Str s, Pred pred) {
  const usize i = first_unmatched(s, pred);
  return s.slice_unchecked(i, s.len - i);
}
template <class Pred>
Str trim_end_matches_by(Str s, Pred pred) {
  return s.slice_unchecked(0, last_unmatched_end(s, pred));
}
template <class Pred>
Str trim_matches_by(Str s, Pred pred) {
  return trim_end_matches_by(trim_start_matches_by(s, pred), pred);
}

inline Str trim_matches(Str s, char32_t c) {
  return trim_matches_by(s, [c](char32_t x) { return x == c; });
}
inline Str trim_start_matches(Str s, char32_t c) {
  return trim_start_matches_by(s, [c](char32_t x) { return x == c; });
}
inline Str trim_end_matches(Str s, char32_t c) {
  return trim_end_matches_by(s, [c](char32_t x) { return x == c; });
}

// Removes `pat` from the front as long as the text starts with it.
inline Str trim_start_matches(Str s, Str pat) {
  pattern::StrSearcher searcher(s, pat);
  for (;;) {
    const pattern::SearchStep step = searcher.next();
    if (step.kind == pattern::SearchStep::Kind::Reject)
      return s.slice_unchecked(step.start, s.len - step.start);
    if (step.kind == pattern::SearchStep::Kind::Done) return Str(s.ptr + s.len, 0);
  }
}
// Removes `pat` from the end as long as the text ends with it.
inline Str trim_end_matches(Str s, Str pat) {
  pattern::StrSearcher searcher(s, pat);
  for (;;) {
    const pattern::SearchStep step = searcher.next_back();
    if (step.kind == pattern::SearchStep::Kind::Reject) return s.slice_unchecked(0, step.end);
    if (step.kind == pattern::SearchStep::Kind::Done) return Str(s.ptr, 0);
  }
}

inline Str trim(Str s) {
  return trim_matches_by(s, char_::is_whitespace);
}
inline Str trim_start(Str s) {
  return trim_start_matches_by(s, char_::is_whitespace);
}
inline Str trim_end(Str s) {
  return trim_end_matches_by(s, char_::is_whitespace);
}

}  // namespace nolm::core::str
