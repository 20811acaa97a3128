// Character and text search against naive searches on random texts over
// small alphabets (where periodic needles and overlapping occurrences are
// common), from both ends, with the search steps reassembling the haystack;
// and the containment test with its block filter.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/src/str/pattern.h"

namespace {

using nolm::Option;
using nolm::Str;
using nolm::usize;
using nolm::core::str::pattern::CharSearcher;
using nolm::core::str::pattern::is_contained_in;
using nolm::core::str::pattern::Match;
using nolm::core::str::pattern::SearchStep;
using nolm::core::str::pattern::simd_contains;
using nolm::core::str::pattern::StrSearcher;
namespace pat = nolm::core::str::pattern;

Str view(const std::string& s) {
  return Str(s.data(), s.size());
}

bool is_boundary(const std::string& s, usize i) {
  return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Leftmost non-overlapping occurrences, front to back.
std::vector<Match> naive_forward(const std::string& h, const std::string& n) {
  std::vector<Match> out;
  usize p = 0;
  while (p + n.size() <= h.size()) {
    if (is_boundary(h, p) && h.compare(p, n.size(), n) == 0) {
      out.push_back({p, p + n.size()});
      p += n.empty() ? 1 : n.size();
      if (n.empty()) continue;
    } else {
      ++p;
    }
  }
  if (n.empty()) {  // every boundary, including the end
    out.clear();
    for (usize i = 0; i <= h.size(); ++i)
      if (is_boundary(h, i)) out.push_back({i, i});
  }
  return out;
}

// Rightmost non-overlapping occurrences, back to front.
std::vector<Match> naive_backward(const std::string& h, const std::string& n) {
  std::vector<Match> out;
  if (n.empty()) {
    for (usize i = h.size() + 1; i > 0; --i)
      if (is_boundary(h, i - 1)) out.push_back({i - 1, i - 1});
    return out;
  }
  usize e = h.size();
  while (e >= n.size()) {
    if (h.compare(e - n.size(), n.size(), n) == 0) {
      out.push_back({e - n.size(), e});
      e -= n.size();
    } else {
      --e;
    }
  }
  return out;
}

std::string random_text(std::mt19937& rng, const std::vector<std::string>& alphabet, usize chars) {
  std::string s;
  for (usize i = 0; i < chars; ++i) s += alphabet[rng() % alphabet.size()];
  return s;
}

// Runs every search direction of one (haystack, needle) pair against the
// naive answers.
void check_str_search(const std::string& h, const std::string& n) {
  const std::vector<Match> fwd = naive_forward(h, n);
  const std::vector<Match> bwd = naive_backward(h, n);
  SCOPED_TRACE("haystack \"" + h + "\" needle \"" + n + "\"");

  {
    StrSearcher s(view(h), view(n));
    std::vector<Match> got;
    while (Option<Match> m = s.next_match()) got.push_back(*m);
    ASSERT_EQ(got, fwd);
  }
  {
    StrSearcher s(view(h), view(n));
    std::vector<Match> got;
    while (Option<Match> m = s.next_match_back()) got.push_back(*m);
    ASSERT_EQ(got, bwd);
  }
  // Steps from the front: contiguous, covering the haystack, on character
  // boundaries, with exactly the forward matches.
  {
    StrSearcher s(view(h), view(n));
    std::vector<Match> matches;
    usize at = 0;
    for (;;) {
      const SearchStep step = s.next();
      if (step.kind == SearchStep::Kind::Done) break;
      ASSERT_EQ(step.start, at);
      ASSERT_LE(step.start, step.end);
      ASSERT_TRUE(is_boundary(h, step.end));
      if (step.kind == SearchStep::Kind::Match)
        matches.push_back({step.start, step.end});
      else
        ASSERT_LT(step.start, step.end);
      at = step.end;
    }
    ASSERT_EQ(at, h.size());
    ASSERT_EQ(matches, fwd);
  }
  // Steps from the back, likewise.
  {
    StrSearcher s(view(h), view(n));
    std::vector<Match> matches;
    usize at = h.size();
    for (;;) {
      const SearchStep step = s.next_back();
      if (step.kind == SearchStep::Kind::Done) break;
      ASSERT_EQ(step.end, at);
      ASSERT_LE(step.start, step.end);
      ASSERT_TRUE(is_boundary(h, step.start));
      if (step.kind == SearchStep::Kind::Match)
        matches.push_back({step.start, step.end});
      else
        ASSERT_LT(step.start, step.end);
      at = step.start;
    }
    ASSERT_EQ(at, 0u);
    ASSERT_EQ(matches, bwd);
  }
  const bool present = !fwd.empty();
  ASSERT_EQ(is_contained_in(view(n), view(h)), present);
  if (Option<bool> r = simd_contains(view(n), view(h))) {
    ASSERT_EQ(*r, present);
  }
  ASSERT_EQ(pat::find(view(h), view(n)), present ? Option<usize>(fwd.front().start) : nolm::None);
  ASSERT_EQ(pat::rfind(view(h), view(n)), present ? Option<usize>(bwd.front().start) : nolm::None);
}

TEST(StrSearcher, AgreesWithNaiveSearchOnSmallAlphabets) {
  std::mt19937 rng(12345);
  const std::vector<std::vector<std::string>> alphabets = {
      {"a", "b"}, {"a", "b", "c"}, {"a", "a", "a", "b"}, {"x", "é", "y"}};
  for (const auto& alphabet : alphabets) {
    for (int round = 0; round < 300; ++round) {
      const std::string h = random_text(rng, alphabet, rng() % 40);
      std::string n;
      switch (round % 4) {
        case 0:  // a random short needle, often absent
          n = random_text(rng, alphabet, 1 + rng() % 6);
          break;
        case 1:  // a piece of the haystack: present
          if (!h.empty()) {
            usize a = rng() % h.size(), b = rng() % h.size();
            if (a > b) std::swap(a, b);
            while (!is_boundary(h, a)) --a;
            while (!is_boundary(h, b + 1)) ++b;
            n = h.substr(a, b + 1 - a);
          }
          break;
        case 2: {  // a periodic needle: a unit repeated, maybe cut short
          const std::string unit = random_text(rng, alphabet, 1 + rng() % 3);
          for (usize k = 1 + rng() % 5; k > 0; --k) n += unit;
          if (rng() % 2 && n.size() > 1 && is_boundary(n, n.size() - 1)) n.pop_back();
          break;
        }
        default:  // longer needles, up to the whole haystack and past it
          n = random_text(rng, alphabet, rng() % 45);
          break;
      }
      check_str_search(h, n);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(StrSearcher, LongHaystacksWithPeriodicAndLongPeriodNeedles) {
  // Needles with a short exact period ("abab...") and ones whose period is
  // only bounded ("aaab", "abaab..."), in texts long enough for many shifts
  // and for the block filter's four-block steps.
  std::mt19937 rng(99);
  const std::vector<std::string> needles = {
      "aab",      "abab",     "aaaab",        "baaaa",        "abaabaab",
      "abcabcab", "aaaaaaaa", "ababbababbab", "aabaaabaaaab", std::string(33, 'a') + "b"};
  for (int round = 0; round < 40; ++round) {
    const std::string h = random_text(rng, {"a", "a", "b", "c"}, 200 + rng() % 300);
    for (const std::string& n : needles) {
      check_str_search(h, n);
      // The same needle planted near the end.
      std::string planted = h;
      planted.replace(planted.size() - n.size() - rng() % 3, n.size(), n);
      check_str_search(planted, n);
      if (HasFatalFailure()) return;
    }
  }
}

// The same search with and without the block filter ahead of Two-Way: the
// same steps (and so the same matches) from the front, from the back and
// in a random interleaving of both ends.
void check_filter_keeps_steps(const std::string& h, const std::string& n, std::mt19937& rng) {
  SCOPED_TRACE("haystack of " + std::to_string(h.size()) + " bytes, needle \"" + n + "\"");
  for (int order = 0; order < 3; ++order) {
    StrSearcher filtered(view(h), view(n));
    StrSearcher plain(view(h), view(n), false);
    for (usize k = 0;; ++k) {
      const bool front = order == 0 || (order == 2 && rng() % 2 == 0);
      const SearchStep a = front ? filtered.next() : filtered.next_back();
      const SearchStep b = front ? plain.next() : plain.next_back();
      ASSERT_EQ(a, b) << "step " << k << (front ? " from the front" : " from the back");
      if (a.kind == SearchStep::Kind::Done) break;
    }
  }
  StrSearcher filtered(view(h), view(n));
  StrSearcher plain(view(h), view(n), false);
  for (;;) {
    const bool front = rng() % 2 == 0;
    const Option<Match> a = front ? filtered.next_match() : filtered.next_match_back();
    const Option<Match> b = front ? plain.next_match() : plain.next_match_back();
    ASSERT_EQ(a, b);
    if (a.is_none()) break;
  }
  // find and rfind answer from the filter alone when they can.
  StrSearcher first(view(h), view(n), false);
  const Option<Match> m = first.next_match();
  ASSERT_EQ(pat::find(view(h), view(n)), m.is_some() ? Option<usize>(m->start) : nolm::None);
  StrSearcher last(view(h), view(n), false);
  const Option<Match> l = last.next_match_back();
  ASSERT_EQ(pat::rfind(view(h), view(n)), l.is_some() ? Option<usize>(l->start) : nolm::None);
}

TEST(StrSearcher, BlockFilterKeepsTheStepsOfTwoWayAlone) {
  std::mt19937 rng(2468);
  const std::vector<std::vector<std::string>> alphabets = {
      {"a", "b"}, {"a", "b", "c", "d"}, {"a", "a", "a", "b"}, {"x", "é", "y", "z"}};
  for (const auto& alphabet : alphabets) {
    for (int round = 0; round < 150; ++round) {
      std::string h = random_text(rng, alphabet, 64 + rng() % 1500);
      std::string n;
      if (round % 3 == 0) {
        n = random_text(rng, alphabet, 1 + rng() % 80);
      } else {
        // A piece of the text, planted again at places around the 16-byte
        // block boundaries and at both ends.
        usize len = 1 + rng() % 70;
        if (len > h.size()) len = h.size();
        usize at = rng() % (h.size() - len + 1);
        while (at > 0 && !is_boundary(h, at)) --at;
        while (!is_boundary(h, at + len)) ++len;
        n = h.substr(at, len);
        for (int k = 0; k < 4; ++k) {
          const usize block = 16 * (rng() % (h.size() / 16 + 1));
          const usize place = block + rng() % 3 - 1 + (k == 0 ? 0 : rng() % 2 * n.size());
          if (place < h.size() && place + n.size() <= h.size()) h.replace(place, n.size(), n);
        }
        h.replace(0, n.size(), n);
        h.replace(h.size() - n.size(), n.size(), n);
        // Planting may cut a two-byte "é" of the last alphabet; keep only
        // well-formed texts.
        bool ok = true;
        for (usize i = 0; i < h.size() && ok; ++i) {
          const unsigned char c = static_cast<unsigned char>(h[i]);
          if (c == 0xC3) ok = i + 1 < h.size() && static_cast<unsigned char>(h[i + 1]) == 0xA9;
          if (c == 0xA9) ok = i > 0 && static_cast<unsigned char>(h[i - 1]) == 0xC3;
        }
        if (!ok) continue;
      }
      check_filter_keeps_steps(h, n, rng);
      if (HasFatalFailure()) return;
    }
  }
  // Texts where both probe bytes match almost everywhere, so the filter
  // gives up part way and Two-Way takes over from there.
  std::string periodic;
  for (int i = 0; i < 3000; ++i) periodic += "ab";
  std::string needle;
  for (int i = 0; i < 20; ++i) needle += "ab";
  needle += "cab";
  check_filter_keeps_steps(periodic, needle, rng);
  std::string planted = periodic;
  for (usize at = 101; at + needle.size() < planted.size(); at += 311 + at % 7)
    planted.replace(at, needle.size(), needle);
  check_filter_keeps_steps(planted, needle, rng);
  check_str_search(planted, needle);
}

TEST(StrSearcher, EmptyNeedleMatchesAtEveryBoundary) {
  StrSearcher s("aé", "");
  const SearchStep expected[] = {SearchStep::match(0, 0), SearchStep::reject(0, 1),
                                 SearchStep::match(1, 1), SearchStep::reject(1, 3),
                                 SearchStep::match(3, 3), SearchStep::done(),
                                 SearchStep::done()};
  for (const SearchStep& e : expected) EXPECT_EQ(s.next(), e);

  StrSearcher empty("", "");
  EXPECT_EQ(empty.next(), SearchStep::match(0, 0));
  EXPECT_EQ(empty.next(), SearchStep::done());
}

TEST(IsContainedIn, EdgeCases) {
  struct Case {
    Str needle;
    Str haystack;
    bool expected;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "abc", true},
      {"abc", "abc", true},    // equal to the haystack
      {"abcd", "abc", false},  // longer than the haystack
      {"abd", "abc", false},   // as long, different
      {"aaa", "aaaa", true},   // the filter declines; Two-Way answers
      {"aaaa", "aaabaaab", false},
      {"é", "aé", true},
      {"\xA9", "a\xC2\xA9", true},  // a byte needle finds any byte
      {"ab", "xxxxxxxxxxxxxxxxxxxxxxxxxxxab", true},
      {"ba", "xxxxxxxxxxxxxxxxxxxxxxxxxxxab", false},
      {"needle", "haystack with a needle in the middle of it, long enough for blocks", true},
      {"needles", "haystack with a needle in the middle of it, long enough for blocks", false},
      {"0123456789abcdef0123456789abcdef", "x0123456789abcdef0123456789abcdefx", true},
      {"0123456789abcdef0123456789abcdeF", "x0123456789abcdef0123456789abcdefxxxxxxxxxxxx", false},
      {"0123456789abcdef0123456789abcdef!", "x0123456789abcdef0123456789abcdef!xxxxxxxxxxxx", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_contained_in(c.needle, c.haystack), c.expected)
        << std::string(c.needle.ptr, c.needle.len) << " in "
        << std::string(c.haystack.ptr, c.haystack.len);
}

TEST(IsContainedIn, BlockFilterAgreesWithNaiveSearchAtEveryLengthAndPosition) {
  // Every needle length the filter takes, planted at every position of
  // haystacks around the sizes where it switches between four blocks, one
  // block, the final end-aligned block and the direct comparison.
  std::mt19937 rng(5);
  for (usize m = 2; m <= 32; ++m) {
    for (usize len : {m + 3, m + 15, m + 16, m + 40, m + 63, m + 64, m + 80, usize(200)}) {
      const std::string n = random_text(rng, {"a", "b", "c", "d"}, m);
      std::string h = random_text(rng, {"a", "b", "c", "d"}, len);
      for (usize pos = 0; pos + m <= len; pos += 1 + rng() % 3) {
        std::string planted = h;
        planted.replace(pos, m, n);
        const bool expected = planted.find(n) != std::string::npos;
        ASSERT_TRUE(expected);
        Option<bool> r = simd_contains(view(n), view(planted));
        if (r.is_some()) {
          ASSERT_TRUE(*r) << m << " " << len << " " << pos;
        }
        ASSERT_TRUE(is_contained_in(view(n), view(planted)));
      }
      std::string near_miss = n;
      near_miss[m / 2] = 'z';
      ASSERT_EQ(is_contained_in(view(near_miss), view(h)), h.find(near_miss) != std::string::npos);
    }
  }
  EXPECT_TRUE(simd_contains("aaaa", "aaaaaaaaaaaaaaaaaaaaaaaa").is_none());
  EXPECT_TRUE(simd_contains("abaaaa", "aaaaaaaaaaaaaaaaaaaaaaaa").is_none());
  EXPECT_TRUE(simd_contains("aaba", "aaaaaaaaaaaaaaaaaaaaaaaa").is_some());
}

// Character positions of `c` in `h`, front to back.
std::vector<Match> naive_char_matches(const std::string& h, const std::string& c) {
  std::vector<Match> out;
  for (usize i = 0; i + c.size() <= h.size(); ++i)
    if (is_boundary(h, i) && h.compare(i, c.size(), c) == 0) out.push_back({i, i + c.size()});
  return out;
}

TEST(CharSearcher, AgreesWithNaiveSearchFromBothEnds) {
  // A9 ends both 'é' (C3 A9) and '©' (C2 A9); 'Ã' (C3 83) shares the lead
  // byte of 'é'; '€' (E2 82 AC) and '𝄞' (F0 9D 84 9E) have longer forms.
  // Texts over 16 bytes take the word scans.
  const std::vector<std::string> alphabet = {"a", "é", "©", "Ã", "€", "𝄞", "b"};
  const std::vector<std::pair<std::string, char32_t>> needles = {
      {"a", U'a'}, {"é", U'é'}, {"©", U'©'}, {"Ã", U'Ã'}, {"€", U'€'}, {"𝄞", U'𝄞'}, {"z", U'z'}};
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    const std::string h = random_text(rng, alphabet, rng() % 70);
    for (const auto& [text, c] : needles) {
      const std::vector<Match> expected = naive_char_matches(h, text);
      SCOPED_TRACE(h + " / " + text);
      {
        CharSearcher s(view(h), c);
        std::vector<Match> got;
        while (Option<Match> m = s.next_match()) got.push_back(*m);
        ASSERT_EQ(got, expected);
      }
      {
        CharSearcher s(view(h), c);
        std::vector<Match> got;
        while (Option<Match> m = s.next_match_back()) got.insert(got.begin(), *m);
        ASSERT_EQ(got, expected);
      }
      {
        // Alternating ends: each match is found once, none is crossed.
        CharSearcher s(view(h), c);
        std::vector<Match> front, back;
        for (bool from_front = true;; from_front = !from_front) {
          Option<Match> m = from_front ? s.next_match() : s.next_match_back();
          if (m.is_none()) {
            // One end ran out: the other finds nothing more either.
            ASSERT_TRUE((from_front ? s.next_match_back() : s.next_match()).is_none());
            break;
          }
          (from_front ? front : back).push_back(*m);
        }
        front.insert(front.end(), back.rbegin(), back.rend());
        ASSERT_EQ(front, expected);
      }
      ASSERT_EQ(pat::contains(view(h), c), !expected.empty());
      ASSERT_EQ(pat::find(view(h), c),
                expected.empty() ? Option<usize>() : Option<usize>(expected.front().start));
      ASSERT_EQ(pat::rfind(view(h), c),
                expected.empty() ? Option<usize>() : Option<usize>(expected.back().start));
    }
  }
}

TEST(CharSearcher, ContinuationBytesInsideOtherCharactersDoNotMatch) {
  CharSearcher s("aé", U'é');
  EXPECT_EQ(s.next_match(), Option<Match>(Match{1, 3}));
  EXPECT_TRUE(s.next_match().is_none());
  // '©' is C2 A9: its A9 byte also ends 'é', which must not be taken for it.
  CharSearcher t("éé©é", U'©');
  EXPECT_EQ(t.next_match(), Option<Match>(Match{4, 6}));
  CharSearcher u("éé©é", U'©');
  EXPECT_EQ(u.next_match_back(), Option<Match>(Match{4, 6}));
  EXPECT_TRUE(u.next_match_back().is_none());
}

}  // namespace
