// Searching text for a character or a text needle.
//
// `CharSearcher` finds a character by scanning for the last byte of its
// UTF-8 form (memchr / memrchr) and checking the whole form before it, so a
// continuation byte inside another character never matches. The unsearched
// range [finger, finger_back) always starts and ends at character
// boundaries between calls; searching from both ends never crosses.
//
// `StrSearcher` finds a text needle with the Two-Way algorithm: linear in
// the haystack, constant extra space, no allocation. The needle is split at
// a critical position; the right part is compared first, a mismatch there
// shifts by the distance compared, a mismatch in the left part shifts by the
// period. When the needle is exactly periodic (the short-period case) the
// prefix already known to match after a period shift is remembered in
// `matched` / `matched_back`; otherwise (the long period) that memory is
// off, marked by the largest usize value. A 64-bit set of the needle's bytes
// (bit b & 63) lets a window whose last byte is not in the needle be skipped
// whole. Matches are non-overlapping. The empty needle is `EmptyPattern`: a
// match at every character boundary, with a reject over each character.
//
// `next` / `next_back` report the whole haystack as steps: a reject over the
// text skipped before each match, the match, and finally done. The
// `next_match` forms skip the rejects.
//
// `is_contained_in` answers containment; needles of 2 to 32 bytes first go
// through a 16-byte SSE2 filter comparing two probe bytes of the needle with
// whole blocks of the haystack. The searchers run the same filter ahead of
// Two-Way on long spans, for needles of any length, to jump to the next
// window that holds the needle.
#pragma once

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::str::pattern {

// A matched byte range [start, end) of the haystack.
struct Match {
  usize start;
  usize end;
  friend constexpr bool operator==(Match, Match) = default;
};

// One step of a search.
struct SearchStep {
  enum class Kind : u8 { Match, Reject, Done };
  Kind kind;
  usize start;
  usize end;

  static constexpr SearchStep match(usize a, usize b) { return {Kind::Match, a, b}; }
  static constexpr SearchStep reject(usize a, usize b) { return {Kind::Reject, a, b}; }
  static constexpr SearchStep done() { return {Kind::Done, 0, 0}; }
  friend constexpr bool operator==(SearchStep, SearchStep) = default;
};

class NOLM_API CharSearcher {
 public:
  CharSearcher(Str haystack, char32_t needle);

  Str haystack() const { return haystack_; }
  char32_t needle() const { return needle_; }
  Option<Match> next_match();
  Option<Match> next_match_back();

 private:
  Str haystack_;
  usize finger_;
  usize finger_back_;
  char32_t needle_;
  u8 utf8_size_;
  u8 utf8_encoded_[4];
};

// The state of the empty needle: a match is due at `position` (and at
// `end` from the back) before the character there is rejected.
struct EmptyPattern {
  usize position = 0;
  usize end = 0;
  bool match_pending_front = true;
  bool match_pending_back = true;
  bool finished = false;
};

// The Two-Way state (see the overview). The forward search aligns the
// needle at `position` and never reads past `end`; the backward search ends
// its window at `end` and never reads before `position`.
struct TwoWayState {
  usize critical_pos;
  usize critical_pos_back;
  usize period;
  u64 byte_filter;
  usize position;
  usize end;
  usize matched;
  usize matched_back;

  static constexpr usize LONG_PERIOD = static_cast<usize>(-1);
  bool long_period() const { return matched == LONG_PERIOD; }
  bool byte_in_filter(u8 b) const { return (byte_filter >> (b & 63)) & 1; }
};

class NOLM_API StrSearcher {
 public:
  // With `block_filter` (the default) every search over a span of at least
  // BLOCK_FILTER_MIN_LEN bytes first runs the 16-byte block filter to the
  // next window that holds the needle; the matches and steps are those of
  // Two-Way alone (false), only found sooner.
  StrSearcher(Str haystack, Str needle, bool block_filter = true);

  static constexpr usize BLOCK_FILTER_MIN_LEN = 64;

  Str haystack() const { return haystack_; }
  Str needle() const { return needle_; }
  SearchStep next();
  SearchStep next_back();
  Option<Match> next_match();
  Option<Match> next_match_back();

 private:
  SearchStep empty_next();
  SearchStep empty_next_back();
  Option<Match> two_way_forward();
  Option<Match> two_way_backward();

  Str haystack_;
  Str needle_;
  bool empty_;
  EmptyPattern empty_state_;
  TwoWayState two_way_;
  // The needle byte the block filter probes beside the first; 0 when the
  // filter is off.
  usize probe_offset_ = 0;
  // A match found by `next` / `next_back` after reporting the reject before it.
  Option<Match> pending_front_;
  Option<Match> pending_back_;
};

// True when `needle` occurs in `haystack`.
NOLM_API bool is_contained_in(Str needle, Str haystack);
// The 16-byte block filter for needles of 2 to 32 bytes: whether the needle
// occurs, or None when the filter declines (needles whose last four bytes
// all equal the first one).
NOLM_API Option<bool> simd_contains(Str needle, Str haystack);

// Conveniences on a haystack.
NOLM_API bool contains(Str haystack, char32_t c);
inline bool contains(Str haystack, Str needle) {
  return is_contained_in(needle, haystack);
}
NOLM_API Option<usize> find(Str haystack, char32_t c);
NOLM_API Option<usize> find(Str haystack, Str needle);
NOLM_API Option<usize> rfind(Str haystack, char32_t c);
NOLM_API Option<usize> rfind(Str haystack, Str needle);

}  // namespace nolm::core::str::pattern

namespace nolm::core::str {
using pattern::CharSearcher;
using pattern::contains;
using pattern::find;
using pattern::rfind;
using pattern::StrSearcher;
}  // namespace nolm::core::str
