// Splitting text by a character or a text pattern.
//
// `split(s, pat)` yields the pieces between the matches of `pat`, front to
// back with `next` or back to front with `next_back`; the piece after the
// last match is yielded even when empty. `split_terminator` treats the
// pattern as a terminator: a trailing empty piece is left out. Matches are
// non-overlapping ("aaaa" split by "aa" gives "", "", ""); the empty
// pattern matches at every character boundary ("ab" gives "", "a", "b", "").
// `split_once` splits at the first match into the two sides, `rsplit_once`
// (characters) at the last.
//
// A character pattern searches from both ends of one range, so `next` and
// `next_back` may be mixed freely. A text pattern is meant to be split from
// one end; its searches from the two ends stop where the other has got to,
// but which of two overlapping occurrences is taken depends on the order.
#pragma once

#include "core/src/iter/cursor.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/pattern.h"
#include "core/src/str/str.h"

namespace nolm::core::str {

using pattern::CharSearcher;
using pattern::Match;
using pattern::StrSearcher;

// `Searcher` is CharSearcher or StrSearcher.
template <class Searcher>
class SplitInternal {
 public:
  SplitInternal(Searcher matcher, bool allow_trailing_empty)
      : start_(0),
        end_(matcher.haystack().len),
        matcher_(matcher),
        allow_trailing_empty_(allow_trailing_empty),
        finished_(false) {}

  Option<Str> next() {
    if (finished_) return None;
    Option<Match> m = matcher_.next_match();
    if (m.is_some() && m->end <= end_) {
      const Str piece = haystack().slice_unchecked(start_, m->start - start_);
      start_ = m->end;
      return piece;
    }
    return get_end();
  }
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<SplitInternal>(this); }
  ::nolm::core::iter::End end() const { return {}; }

  Option<Str> next_back() {
    if (finished_) return None;
    if (!allow_trailing_empty_) {
      // The piece after the last terminator is left out when empty.
      allow_trailing_empty_ = true;
      Option<Str> last = next_back();
      if (last.is_some() && !last->is_empty()) return last;
      if (finished_) return None;
    }
    Option<Match> m = matcher_.next_match_back();
    if (m.is_some() && m->start >= start_) {
      const Str piece = haystack().slice_unchecked(m->end, end_ - m->end);
      end_ = m->start;
      return piece;
    }
    finished_ = true;
    return haystack().slice_unchecked(start_, end_ - start_);
  }

  // The text not yet split.
  Str remainder() const {
    if (finished_) return Str();
    return haystack().slice_unchecked(start_, end_ - start_);
  }

 private:
  Str haystack() const { return matcher_.haystack(); }

  Option<Str> get_end() {
    if (finished_) return None;
    finished_ = true;
    if (allow_trailing_empty_ || end_ > start_)
      return haystack().slice_unchecked(start_, end_ - start_);
    return None;
  }

  usize start_;
  usize end_;
  Searcher matcher_;
  bool allow_trailing_empty_;
  bool finished_;
};

inline SplitInternal<CharSearcher> split(Str s, char32_t c) {
  return SplitInternal<CharSearcher>(CharSearcher(s, c), true);
}
inline SplitInternal<StrSearcher> split(Str s, Str pat) {
  return SplitInternal<StrSearcher>(StrSearcher(s, pat), true);
}
inline SplitInternal<CharSearcher> split_terminator(Str s, char32_t c) {
  return SplitInternal<CharSearcher>(CharSearcher(s, c), false);
}
inline SplitInternal<StrSearcher> split_terminator(Str s, Str pat) {
  return SplitInternal<StrSearcher>(StrSearcher(s, pat), false);
}

// The two sides of the first match.
struct SplitOnce {
  Str before;
  Str after;
};

template <class Searcher>
Option<SplitOnce> split_once_with(Searcher searcher) {
  Option<Match> m = searcher.next_match();
  if (m.is_none()) return None;
  const Str s = searcher.haystack();
  return SplitOnce{s.slice_unchecked(0, m->start), s.slice_unchecked(m->end, s.len - m->end)};
}
inline Option<SplitOnce> split_once(Str s, char32_t c) {
  return split_once_with(CharSearcher(s, c));
}
inline Option<SplitOnce> split_once(Str s, Str pat) {
  return split_once_with(StrSearcher(s, pat));
}
// The two sides of the last match.
inline Option<SplitOnce> rsplit_once(Str s, char32_t c) {
  Option<Match> m = CharSearcher(s, c).next_match_back();
  if (m.is_none()) return None;
  return SplitOnce{s.slice_unchecked(0, m->start), s.slice_unchecked(m->end, s.len - m->end)};
}

}  // namespace nolm::core::str
