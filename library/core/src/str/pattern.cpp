#include "core/src/str/pattern.h"

#include <emmintrin.h>

#include "core/src/char/scalar.h"
#include "core/src/char/utf8.h"
#include "core/src/slice/memchr.h"

namespace nolm::core::str::pattern {

namespace {

using slice::memchr::memchr;
using slice::memchr::memrchr;

inline Slice<const u8> bytes_of(Str s, usize from, usize to) {
  return Slice<const u8>(s.bytes() + from, to - from);
}

inline bool bytes_equal(const u8* a, const u8* b, usize n) {
  return __builtin_memcmp(a, b, n) == 0;
}

// ---- Two-Way construction ----------------------------------------------

struct Suffix {
  usize start;
  usize period;
};

// The maximal-suffix scan of Two-Way, over `s` read forwards or (`Reverse`)
// from the end. Under the byte order (`greater` false) or the reversed order
// (`greater` true) it finds the best suffix's start (counted from the end
// when reversed) and its period; the reversed scan stops as soon as the
// period reaches `known_period` (0: never).
template <bool Reverse>
Suffix scan_maximal_suffix(const u8* s, usize n, usize known_period, bool greater) {
  auto at = [&](usize i) { return Reverse ? s[n - 1 - i] : s[i]; };
  usize left = 0;    // start of the best suffix so far
  usize right = 1;   // start of the suffix being compared with it
  usize offset = 0;  // bytes of `right` known equal to `left`
  usize period = 1;
  while (right + offset < n) {
    const u8 x = at(right + offset);
    const u8 y = at(left + offset);
    if (greater ? x > y : x < y) {
      // The candidate is smaller: the period is all of it so far.
      right += offset + 1;
      offset = 0;
      period = right - left;
    } else if (x == y) {
      // Advance through a repetition of the period.
      if (offset + 1 == period) {
        right += offset + 1;
        offset = 0;
      } else {
        ++offset;
      }
    } else {
      // The candidate is larger: it becomes the best suffix.
      left = right;
      right += 1;
      offset = 0;
      period = 1;
    }
    if (Reverse && period == known_period) break;
  }
  return {left, period};
}

Suffix maximal_suffix(const u8* s, usize n, bool greater) {
  return scan_maximal_suffix<false>(s, n, 0, greater);
}

usize reverse_maximal_suffix(const u8* s, usize n, usize known_period, bool greater) {
  return scan_maximal_suffix<true>(s, n, known_period, greater).start;
}

u64 byte_filter_of(const u8* s, usize n) {
  u64 set = 0;
  for (usize i = 0; i < n; ++i) set |= u64(1) << (s[i] & 63);
  return set;
}

TwoWayState two_way_new(const u8* needle, usize n, usize haystack_len) {
  const Suffix by_less = maximal_suffix(needle, n, false);
  const Suffix by_greater = maximal_suffix(needle, n, true);
  const Suffix crit = by_less.start > by_greater.start ? by_less : by_greater;

  TwoWayState s{};
  s.critical_pos = crit.start;
  s.position = 0;
  s.end = haystack_len;
  if (bytes_equal(needle, needle + crit.period, crit.start)) {
    // Short period: the period is exact.
    s.period = crit.period;
    const usize back_less = reverse_maximal_suffix(needle, n, crit.period, false);
    const usize back_greater = reverse_maximal_suffix(needle, n, crit.period, true);
    s.critical_pos_back = n - (back_less > back_greater ? back_less : back_greater);
    s.byte_filter = byte_filter_of(needle, crit.period);
    s.matched = 0;
    s.matched_back = n;
  } else {
    // Long period: only a lower bound on the period is known, which is
    // still a safe shift.
    const usize right_len = n - crit.start;
    s.period = (crit.start > right_len ? crit.start : right_len) + 1;
    s.critical_pos_back = crit.start;
    s.byte_filter = byte_filter_of(needle, n);
    s.matched = TwoWayState::LONG_PERIOD;
    s.matched_back = TwoWayState::LONG_PERIOD;
  }
  return s;
}

// ---- Two-Way search ----------------------------------------------------

template <bool LONG>
Option<Match> two_way_next(TwoWayState& s, const u8* h, const u8* needle, usize n) {
  usize p = s.position;
  usize matched = s.matched;
  const usize crit = s.critical_pos;
  for (;;) {
    if (p + n > s.end) {
      s.position = s.end;
      s.matched = matched;
      return None;
    }
    // A window whose last byte is not in the needle cannot overlap a match.
    if (!s.byte_in_filter(h[p + n - 1])) {
      p += n;
      if (!LONG) matched = 0;
      continue;
    }
    // The right part, left to right.
    usize i = LONG ? crit : (crit > matched ? crit : matched);
    while (i < n && needle[i] == h[p + i]) ++i;
    if (i < n) {
      p += i - crit + 1;
      if (!LONG) matched = 0;
      continue;
    }
    // The left part, right to left, down to the remembered prefix.
    const usize stop = LONG ? 0 : matched;
    usize j = crit;
    while (j > stop && needle[j - 1] == h[p + j - 1]) --j;
    if (j > stop) {
      p += s.period;
      if (!LONG) matched = n - s.period;
      continue;
    }
    s.position = p + n;
    if (!LONG) s.matched = 0;
    return Match{p, p + n};
  }
}

template <bool LONG>
Option<Match> two_way_next_back(TwoWayState& s, const u8* h, const u8* needle, usize n) {
  usize e = s.end;
  usize matched_back = s.matched_back;
  const usize crit_back = s.critical_pos_back;
  for (;;) {
    if (e < s.position + n) {
      s.end = s.position;
      s.matched_back = matched_back;
      return None;
    }
    const usize base = e - n;
    if (!s.byte_in_filter(h[base])) {
      e -= n;
      if (!LONG) matched_back = n;
      continue;
    }
    // The left part, right to left.
    const usize crit = LONG ? crit_back : (crit_back < matched_back ? crit_back : matched_back);
    usize i = crit;
    while (i > 0 && needle[i - 1] == h[base + i - 1]) --i;
    if (i > 0) {
      e -= crit_back - (i - 1);
      if (!LONG) matched_back = n;
      continue;
    }
    // The right part, left to right, up to the remembered suffix.
    const usize needle_end = LONG ? n : matched_back;
    usize j = crit_back;
    while (j < needle_end && needle[j] == h[base + j]) ++j;
    if (j < needle_end) {
      e -= s.period;
      if (!LONG) matched_back = s.period;
      continue;
    }
    s.end = base;
    if (!LONG) s.matched_back = n;
    return Match{base, base + n};
  }
}

// ---- The block filter -------------------------------------------------

// The needle byte compared alongside its first byte: the last of its final
// four bytes that differs from the first one (byte 1 for two-byte needles).
// 0 when there is none: such needles would make the filter report nearly
// every window of a repetitive text.
usize probe_offset(const u8* needle, usize m) {
  if (m < 2) return 0;
  if (m == 2) return 1;
  const u8 first = needle[0];
  const usize lowest = m >= 4 ? m - 4 : 0;
  usize idx = m;
  while (idx > lowest && needle[idx - 1] == first) --idx;
  return idx == lowest ? 0 : idx - 1;
}

// The outcome of a block scan: the window where the needle occurs, no
// occurrence at all, or a stop at a window before which (after which, from
// the back) every window is known not to match.
struct BlockScan {
  enum class Kind : u8 { Found, Absent, Stopped };
  Kind kind;
  usize at;
};

// Compares 16 windows at once: bit i of the mask of block `s` is set when
// both probe bytes of the needle match at window s + i. Each candidate is
// then compared whole. Repetitive texts can make most windows candidates;
// once the whole-needle comparisons exceed four bytes per byte scanned
// (plus a start allowance) the scan stops, which keeps its cost linear.
class BlockFilter {
 public:
  BlockFilter(const u8* h, usize len, const u8* needle, usize m, usize second)
      : h_(h),
        len_(len),
        needle_(needle),
        m_(m),
        second_(second),
        first_probe_(_mm_set1_epi8(static_cast<char>(needle[0]))),
        second_probe_(_mm_set1_epi8(static_cast<char>(needle[second]))) {}

  // The first window of h[0, len) holding the needle.
  BlockScan find() {
    if (len_ < m_) return {BlockScan::Kind::Absent, 0};
    if (len_ < 16 + (m_ - 1)) {
      for (usize p = 0; p + m_ <= len_; ++p)
        if (bytes_equal(h_ + p, needle_, m_)) return {BlockScan::Kind::Found, p};
      return {BlockScan::Kind::Absent, 0};
    }
    const usize last_start = len_ - m_ - 15;
    BlockScan out{};
    usize s = 0;
    while (s + 48 <= last_start) {
      const u32 m0 = block_mask(s);
      const u32 m1 = block_mask(s + 16);
      const u32 m2 = block_mask(s + 32);
      const u32 m3 = block_mask(s + 48);
      if ((m0 | m1 | m2 | m3) != 0) {
        if (check_forward(s, m0, s, out) || check_forward(s + 16, m1, s, out) ||
            check_forward(s + 32, m2, s, out) || check_forward(s + 48, m3, s, out))
          return out;
      }
      s += 64;
    }
    while (s <= last_start) {
      if (check_forward(s, block_mask(s), s, out)) return out;
      s += 16;
    }
    // The windows after the last whole block: one block aligned to the end
    // (its first windows were already found not to match).
    if (s < last_start + 16 && check_forward(last_start, block_mask(last_start), s, out))
      return out;
    return {BlockScan::Kind::Absent, 0};
  }

  // The last window of h[0, len) holding the needle.
  BlockScan rfind() {
    if (len_ < m_) return {BlockScan::Kind::Absent, 0};
    if (len_ < 16 + (m_ - 1)) {
      for (usize p = len_ - m_ + 1; p > 0; --p)
        if (bytes_equal(h_ + p - 1, needle_, m_)) return {BlockScan::Kind::Found, p - 1};
      return {BlockScan::Kind::Absent, 0};
    }
    const usize last_start = len_ - m_ - 15;
    BlockScan out{};
    usize s = last_start;
    for (;;) {
      if (check_backward(s, block_mask(s), last_start - s, out)) return out;
      if (s == 0) break;
      // The first block starts at 0 and may overlap one already scanned.
      s = s >= 16 ? s - 16 : 0;
    }
    return {BlockScan::Kind::Absent, 0};
  }

 private:
  u32 block_mask(usize s) const {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h_ + s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h_ + s + second_));
    const __m128i both =
        _mm_and_si128(_mm_cmpeq_epi8(a, first_probe_), _mm_cmpeq_epi8(b, second_probe_));
    return static_cast<u32>(_mm_movemask_epi8(both));
  }

  // Whether the comparisons so far exceed the allowance for `scanned` bytes.
  bool over_budget(usize scanned) const { return compared_ > 4 * scanned + 4096; }

  // Candidates of block `s`, lowest first; true when `out` is decided.
  bool check_forward(usize s, u32 mask, usize scanned, BlockScan& out) {
    while (mask != 0) {
      const usize p = s + static_cast<usize>(__builtin_ctz(mask));
      if (bytes_equal(h_ + p + 1, needle_ + 1, m_ - 1)) {
        out = {BlockScan::Kind::Found, p};
        return true;
      }
      compared_ += m_;
      if (over_budget(scanned)) {
        out = {BlockScan::Kind::Stopped, p + 1};
        return true;
      }
      mask &= mask - 1;
    }
    return false;
  }

  // Candidates of block `s`, highest first; true when `out` is decided.
  bool check_backward(usize s, u32 mask, usize scanned, BlockScan& out) {
    while (mask != 0) {
      const usize p = s + static_cast<usize>(31 - __builtin_clz(mask));
      if (bytes_equal(h_ + p + 1, needle_ + 1, m_ - 1)) {
        out = {BlockScan::Kind::Found, p};
        return true;
      }
      compared_ += m_;
      if (over_budget(scanned) && p > 0) {
        out = {BlockScan::Kind::Stopped, p - 1};
        return true;
      }
      mask &= ~(u32{1} << (p - s));
    }
    return false;
  }

  const u8* h_;
  usize len_;
  const u8* needle_;
  usize m_;
  usize second_;
  __m128i first_probe_;
  __m128i second_probe_;
  usize compared_ = 0;
};

}  // namespace

// ---- CharSearcher ------------------------------------------------------

CharSearcher::CharSearcher(Str haystack, char32_t needle)
    : haystack_(haystack), finger_(0), finger_back_(haystack.len), needle_(needle) {
  char_::check_scalar_value(needle);
  utf8_size_ = static_cast<u8>(char_::encode_utf8_raw_unchecked(needle, utf8_encoded_));
}

Option<Match> CharSearcher::next_match() {
  const u8* h = haystack_.bytes();
  const u8 last_byte = utf8_encoded_[utf8_size_ - 1];
  for (;;) {
    Option<usize> found = memchr(last_byte, bytes_of(haystack_, finger_, finger_back_));
    if (found.is_none()) {
      finger_ = finger_back_;
      return None;
    }
    finger_ += *found + 1;
    if (finger_ >= utf8_size_) {
      const usize start = finger_ - utf8_size_;
      if (bytes_equal(h + start, utf8_encoded_, utf8_size_)) return Match{start, finger_};
    }
    // `finger_` may now lie inside a character; only a whole form ends the
    // loop, so the next scan starting there is harmless.
  }
}

Option<Match> CharSearcher::next_match_back() {
  const u8* h = haystack_.bytes();
  const u8 last_byte = utf8_encoded_[utf8_size_ - 1];
  const usize shift = utf8_size_ - 1;
  for (;;) {
    Option<usize> found = memrchr(last_byte, bytes_of(haystack_, finger_, finger_back_));
    if (found.is_none()) {
      finger_back_ = finger_;
      return None;
    }
    const usize index = finger_ + *found;
    if (index >= shift) {
      const usize start = index - shift;
      if (bytes_equal(h + start, utf8_encoded_, utf8_size_)) {
        finger_back_ = start;
        return Match{start, start + utf8_size_};
      }
    }
    finger_back_ = index;
  }
}

// ---- StrSearcher -------------------------------------------------------

StrSearcher::StrSearcher(Str haystack, Str needle, bool block_filter)
    : haystack_(haystack), needle_(needle), empty_(needle.len == 0), two_way_{} {
  if (empty_) {
    empty_state_.end = haystack.len;
  } else {
    two_way_ = two_way_new(needle.bytes(), needle.len, haystack.len);
    if (block_filter) probe_offset_ = probe_offset(needle.bytes(), needle.len);
  }
}

SearchStep StrSearcher::empty_next() {
  EmptyPattern& e = empty_state_;
  if (e.finished) return SearchStep::done();
  const bool is_match = e.match_pending_front;
  e.match_pending_front = !e.match_pending_front;
  const usize pos = e.position;
  if (is_match) return SearchStep::match(pos, pos);
  if (pos >= e.end) {
    e.finished = true;
    return SearchStep::done();
  }
  usize len = 0;
  char_::decode_utf8_unchecked(haystack_.bytes() + pos, &len);
  e.position += len;
  return SearchStep::reject(pos, e.position);
}

SearchStep StrSearcher::empty_next_back() {
  EmptyPattern& e = empty_state_;
  if (e.finished) return SearchStep::done();
  const bool is_match = e.match_pending_back;
  e.match_pending_back = !e.match_pending_back;
  const usize end = e.end;
  if (is_match) return SearchStep::match(end, end);
  if (end <= e.position) {
    e.finished = true;
    return SearchStep::done();
  }
  usize start = end - 1;
  while (!haystack_.is_char_boundary(start)) --start;
  e.end = start;
  return SearchStep::reject(start, end);
}

// The block filter moves the search to the next window that holds the
// needle (or to the end), and Two-Way, started there with nothing
// remembered, reports that window. Two-Way reports the leftmost match at or
// after its position, and after a match its state depends only on the
// match, so the matches and the positions between them are the ones it
// finds alone. A stopped scan leaves Two-Way to go on from the stop.
Option<Match> StrSearcher::two_way_forward() {
  TwoWayState& s = two_way_;
  if (probe_offset_ != 0 && s.end - s.position >= BLOCK_FILTER_MIN_LEN) {
    BlockScan scan = BlockFilter(haystack_.bytes() + s.position, s.end - s.position,
                                 needle_.bytes(), needle_.len, probe_offset_)
                         .find();
    if (scan.kind == BlockScan::Kind::Absent) {
      s.position = s.end;
      return None;
    }
    s.position += scan.at;
    if (!s.long_period()) s.matched = 0;
  }
  if (two_way_.long_period())
    return two_way_next<true>(two_way_, haystack_.bytes(), needle_.bytes(), needle_.len);
  return two_way_next<false>(two_way_, haystack_.bytes(), needle_.bytes(), needle_.len);
}

// The mirror image: the filter finds the last window that holds the needle
// and the backward search, with nothing remembered, ends there.
Option<Match> StrSearcher::two_way_backward() {
  TwoWayState& s = two_way_;
  if (probe_offset_ != 0 && s.end - s.position >= BLOCK_FILTER_MIN_LEN) {
    BlockScan scan = BlockFilter(haystack_.bytes() + s.position, s.end - s.position,
                                 needle_.bytes(), needle_.len, probe_offset_)
                         .rfind();
    if (scan.kind == BlockScan::Kind::Absent) {
      s.end = s.position;
      return None;
    }
    s.end = s.position + scan.at + needle_.len;
    if (!s.long_period()) s.matched_back = needle_.len;
  }
  if (two_way_.long_period())
    return two_way_next_back<true>(two_way_, haystack_.bytes(), needle_.bytes(), needle_.len);
  return two_way_next_back<false>(two_way_, haystack_.bytes(), needle_.bytes(), needle_.len);
}

SearchStep StrSearcher::next() {
  if (empty_) return empty_next();
  if (pending_front_.is_some()) {
    const Match m = *pending_front_;
    pending_front_ = None;
    return SearchStep::match(m.start, m.end);
  }
  const usize from = two_way_.position;
  Option<Match> m = two_way_forward();
  if (m.is_none()) {
    if (from < two_way_.position) return SearchStep::reject(from, two_way_.position);
    return SearchStep::done();
  }
  if (m->start > from) {
    pending_front_ = m;
    return SearchStep::reject(from, m->start);
  }
  return SearchStep::match(m->start, m->end);
}

SearchStep StrSearcher::next_back() {
  if (empty_) return empty_next_back();
  if (pending_back_.is_some()) {
    const Match m = *pending_back_;
    pending_back_ = None;
    return SearchStep::match(m.start, m.end);
  }
  const usize to = two_way_.end;
  Option<Match> m = two_way_backward();
  if (m.is_none()) {
    if (two_way_.end < to) return SearchStep::reject(two_way_.end, to);
    return SearchStep::done();
  }
  if (m->end < to) {
    pending_back_ = m;
    return SearchStep::reject(m->end, to);
  }
  return SearchStep::match(m->start, m->end);
}

Option<Match> StrSearcher::next_match() {
  if (empty_) {
    for (;;) {
      const SearchStep step = empty_next();
      if (step.kind == SearchStep::Kind::Match) return Match{step.start, step.end};
      if (step.kind == SearchStep::Kind::Done) return None;
    }
  }
  if (pending_front_.is_some()) {
    const Match m = *pending_front_;
    pending_front_ = None;
    return m;
  }
  return two_way_forward();
}

Option<Match> StrSearcher::next_match_back() {
  if (empty_) {
    for (;;) {
      const SearchStep step = empty_next_back();
      if (step.kind == SearchStep::Kind::Match) return Match{step.start, step.end};
      if (step.kind == SearchStep::Kind::Done) return None;
    }
  }
  if (pending_back_.is_some()) {
    const Match m = *pending_back_;
    pending_back_ = None;
    return m;
  }
  return two_way_backward();
}

// ---- Containment -------------------------------------------------------

Option<bool> simd_contains(Str needle_str, Str haystack_str) {
  const u8* needle = needle_str.bytes();
  const u8* h = haystack_str.bytes();
  const usize m = needle_str.len;
  const usize len = haystack_str.len;
  if (m < 2 || m > 32 || m > len) return None;

  // Probe the first byte and one near the end that differs from it.
  const u8 first = needle[0];
  const usize second_offset = probe_offset(needle, m);
  if (second_offset == 0) return None;  // too repetitive: left to Two-Way

  if (len < 16 + (m - 1)) {
    for (usize p = 0; p + m <= len; ++p)
      if (bytes_equal(h + p, needle, m)) return true;
    return false;
  }

  const __m128i first_probe = _mm_set1_epi8(static_cast<char>(first));
  const __m128i second_probe = _mm_set1_epi8(static_cast<char>(needle[second_offset]));
  // Positions of block `s` where both probes match.
  auto block_mask = [&](usize s) -> u32 {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + s + second_offset));
    const __m128i both =
        _mm_and_si128(_mm_cmpeq_epi8(a, first_probe), _mm_cmpeq_epi8(b, second_probe));
    return static_cast<u32>(_mm_movemask_epi8(both));
  };
  // Whole-needle comparison at every candidate of block `s`; the probe
  // bytes are known equal, the rest is compared.
  auto check_mask = [&](usize s, u32 mask) -> bool {
    while (mask != 0) {
      const usize p = s + static_cast<usize>(__builtin_ctz(mask));
      if (bytes_equal(h + p + 1, needle + 1, m - 1)) return true;
      mask &= mask - 1;
    }
    return false;
  };

  // The last block start whose 16 windows all fit.
  const usize last_start = len - m - 15;
  usize s = 0;
  while (s + 48 <= last_start) {
    const u32 m0 = block_mask(s);
    const u32 m1 = block_mask(s + 16);
    const u32 m2 = block_mask(s + 32);
    const u32 m3 = block_mask(s + 48);
    if ((m0 | m1 | m2 | m3) != 0) {
      if (check_mask(s, m0) || check_mask(s + 16, m1) || check_mask(s + 32, m2) ||
          check_mask(s + 48, m3))
        return true;
    }
    s += 64;
  }
  while (s <= last_start) {
    if (check_mask(s, block_mask(s))) return true;
    s += 16;
  }
  // The windows after the last whole block: one block aligned to the end.
  if (s < last_start + 16 && check_mask(last_start, block_mask(last_start))) return true;
  return false;
}

bool is_contained_in(Str needle, Str haystack) {
  if (needle.len == 0) return true;
  if (needle.len >= haystack.len) return needle == haystack;
  if (needle.len == 1)
    return memchr(needle.bytes()[0], Slice<const u8>(haystack.bytes(), haystack.len)).is_some();
  if (needle.len <= 32) {
    if (Option<bool> r = simd_contains(needle, haystack); r.is_some()) return *r;
  }
  StrSearcher searcher(haystack, needle);
  return searcher.next_match().is_some();
}

bool contains(Str haystack, char32_t c) {
  return CharSearcher(haystack, c).next_match().is_some();
}

Option<usize> find(Str haystack, char32_t c) {
  Option<Match> m = CharSearcher(haystack, c).next_match();
  if (m.is_none()) return None;
  return m->start;
}

// The first match is the first window that holds the needle, so the block
// filter alone answers unless it stops part way; the Two-Way state is built
// only then.
Option<usize> find(Str haystack, Str needle) {
  if (const usize probe = probe_offset(needle.bytes(), needle.len);
      probe != 0 && haystack.len >= StrSearcher::BLOCK_FILTER_MIN_LEN) {
    BlockScan scan =
        BlockFilter(haystack.bytes(), haystack.len, needle.bytes(), needle.len, probe).find();
    if (scan.kind == BlockScan::Kind::Found) return scan.at;
    if (scan.kind == BlockScan::Kind::Absent) return None;
  }
  Option<Match> m = StrSearcher(haystack, needle).next_match();
  if (m.is_none()) return None;
  return m->start;
}

Option<usize> rfind(Str haystack, char32_t c) {
  Option<Match> m = CharSearcher(haystack, c).next_match_back();
  if (m.is_none()) return None;
  return m->start;
}

Option<usize> rfind(Str haystack, Str needle) {
  if (const usize probe = probe_offset(needle.bytes(), needle.len);
      probe != 0 && haystack.len >= StrSearcher::BLOCK_FILTER_MIN_LEN) {
    BlockScan scan =
        BlockFilter(haystack.bytes(), haystack.len, needle.bytes(), needle.len, probe).rfind();
    if (scan.kind == BlockScan::Kind::Found) return scan.at;
    if (scan.kind == BlockScan::Kind::Absent) return None;
  }
  Option<Match> m = StrSearcher(haystack, needle).next_match_back();
  if (m.is_none()) return None;
  return m->start;
}

}  // namespace nolm::core::str::pattern
