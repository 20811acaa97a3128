// Splitting and trimming by characters and text patterns.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/src/str/split.h"
#include "core/src/str/trim.h"
#include "support/text.h"

namespace {

using nolm::Option;
using nolm::Str;
using nolm::usize;
namespace s = nolm::core::str;

using nolm_test::text;

// Compares the pieces that splitting and trimming return with literal expectations, or with a
// plain loop over the bytes. The two helpers here drain a splitter from one end into owned
// strings, so that a walk from the back can be compared with the same vector as a walk from the
// front. They take the splitter by value and use it up, so the tests build a new one for each
// walk. Character patterns are walked from both ends, text patterns only from the front.
template <class Split>
std::vector<std::string> forward(Split sp) {
  std::vector<std::string> out;
  while (Option<Str> piece = sp.next()) out.push_back(text(*piece));
  return out;
}

// The pieces from the back, put back in front-to-back order.
template <class Split>
std::vector<std::string> backward(Split sp) {
  std::vector<std::string> out;
  while (Option<Str> piece = sp.next_back()) out.insert(out.begin(), text(*piece));
  return out;
}

using Pieces = std::vector<std::string>;

// The two expectations of a case differ only in the last piece: split_terminator drops one empty
// piece at the end. "a,b," loses its final "", while "," still keeps one of its two.
TEST(Split, ByTextAndByCharacter) {
  struct Case {
    Str text;
    Str pattern;
    Pieces split;
    Pieces terminated;
  };
  // Matches do not overlap and are taken from the left: "aaaaa" by "aa" matches at 0..2 and 2..4
  // and leaves "a". An empty pattern matches at each character boundary, ends included, so "ab" is
  // cut at 0, 1 and 2.
  const Case cases[] = {
      {"a,b,", ",", {"a", "b", ""}, {"a", "b"}},
      {"a,b", ",", {"a", "b"}, {"a", "b"}},
      {",a,,b", ",", {"", "a", "", "b"}, {"", "a", "", "b"}},
      {"", ",", {""}, {}},
      {",", ",", {"", ""}, {""}},
      {"ab", "", {"", "a", "b", ""}, {"", "a", "b"}},
      {"", "", {"", ""}, {""}},
      {"aaaa", "aa", {"", "", ""}, {"", ""}},
      {"aaaaa", "aa", {"", "", "a"}, {"", "", "a"}},
      {"x--y---z", "--", {"x", "y", "-z"}, {"x", "y", "-z"}},
      {"héllo wörld", "ö", {"héllo w", "rld"}, {"héllo w", "rld"}},
      {"éaé", "é", {"", "a", ""}, {"", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.text) + " by \"" + text(c.pattern) + "\"");
    EXPECT_EQ(forward(s::split(c.text, c.pattern)), c.split);
    EXPECT_EQ(forward(s::split_terminator(c.text, c.pattern)), c.terminated);
    // Patterns of one character go through the character searcher too, and
    // give the same pieces from either end.
    usize n = 0;
    // The decoder stores the length of the first character in n. For "é" that is 2, the whole
    // pattern; for "--" it is 1 of 2, so the character checks are skipped.
    const char32_t ch =
        c.pattern.len > 0 ? nolm::core::char_::decode_utf8_unchecked(c.pattern.bytes(), &n) : 0;
    // The length test is needed besides the comparison: with an empty pattern n stays 0 and would
    // equal the pattern's length.
    if (c.pattern.len > 0 && n == c.pattern.len) {
      EXPECT_EQ(forward(s::split(c.text, ch)), c.split);
      EXPECT_EQ(backward(s::split(c.text, ch)), c.split);
      EXPECT_EQ(forward(s::split_terminator(c.text, ch)), c.terminated);
      EXPECT_EQ(backward(s::split_terminator(c.text, ch)), c.terminated);
    }
  }
}

TEST(Split, CharacterSplitFromBothEndsAgreesWithAPlainSplit) {
  // A fixed seed makes the engine produce the same texts on each run, so a failure can be
  // repeated.
  std::mt19937 rng(17);
  const char* alphabet[] = {"a", ",", "é", "b"};
  for (int round = 0; round < 400; ++round) {
    // This local hides the text() helper, which is why the loop below calls it by its full name.
    std::string text;
    for (usize i = rng() % 40; i > 0; --i) text += alphabet[rng() % 4];
    // Starting with one empty piece makes k commas give k + 1 pieces, and an empty text the single
    // piece "".
    Pieces expected(1);
    for (char ch : text) {
      // Comparing single bytes is enough, because both bytes of "é" are 0x80 or above and cannot
      // equal a comma.
      if (ch == ',')
        expected.emplace_back();
      else
        expected.back() += ch;
    }
    const Str t(text.data(), text.size());
    ASSERT_EQ(forward(s::split(t, U',')), expected) << text;
    ASSERT_EQ(backward(s::split(t, U',')), expected) << text;
    // Mixed ends yield every piece once.
    auto sp = s::split(t, U',');
    Pieces front, back;
    // The ends take turns until one reports none. With a,b,c,d, front collects a, b and back
    // collects d, c; appending back in reverse restores the order. A piece yielded by both ends,
    // or by neither, would show up in the comparison.
    for (bool f = true;; f = !f) {
      Option<Str> piece = f ? sp.next() : sp.next_back();
      if (piece.is_none()) break;
      (f ? front : back).push_back(nolm_test::text(*piece));
    }
    front.insert(front.end(), back.rbegin(), back.rend());
    ASSERT_EQ(front, expected) << text;
  }
}

TEST(SplitOnce, SplitsAtTheFirstMatch) {
  Option<s::SplitOnce> a = s::split_once("key=value=more", U'=');
  ASSERT_TRUE(a.is_some());
  EXPECT_EQ(text(a->before), "key");
  EXPECT_EQ(text(a->after), "value=more");

  Option<s::SplitOnce> b = s::split_once("a::b::c", "::");
  ASSERT_TRUE(b.is_some());
  EXPECT_EQ(text(b->before), "a");
  EXPECT_EQ(text(b->after), "b::c");

  // An empty pattern matches at offset 0, so nothing comes before it and the text stays whole
  // after it.
  Option<s::SplitOnce> e = s::split_once("abc", "");
  ASSERT_TRUE(e.is_some());
  EXPECT_EQ(text(e->before), "");
  EXPECT_EQ(text(e->after), "abc");

  // The search from the back picks the last match, so the earlier slash stays in the first part.
  Option<s::SplitOnce> r = s::rsplit_once("a/b/c", U'/');
  ASSERT_TRUE(r.is_some());
  EXPECT_EQ(text(r->before), "a/b");
  EXPECT_EQ(text(r->after), "c");

  EXPECT_TRUE(s::split_once("abc", U'=').is_none());
  // "bd" shares its first character with the "b" in the text, so a partial match must not count.
  EXPECT_TRUE(s::split_once("abc", "bd").is_none());
  EXPECT_TRUE(s::split_once("", U'=').is_none());
}

TEST(Trim, ByCharacterTextAndWhiteSpace) {
  EXPECT_EQ(text(s::trim_matches("xxaxbxx", U'x')), "axb");
  // When all characters match, trimming from both ends has to stop at an empty result.
  EXPECT_EQ(text(s::trim_matches("xxxx", U'x')), "");
  EXPECT_EQ(text(s::trim_matches("ééaéé", U'é')), "a");
  EXPECT_EQ(text(s::trim_start_matches("xxaxbxx", U'x')), "axbxx");
  EXPECT_EQ(text(s::trim_end_matches("xxaxbxx", U'x')), "xxaxb");
  EXPECT_EQ(
      text(s::trim_matches_by("123abc456", [](char32_t c) { return c >= U'0' && c <= U'9'; })),
      "abc");

  // A text pattern is removed as often as it repeats at that end.
  EXPECT_EQ(text(s::trim_start_matches("ababa-ab", "ab")), "a-ab");
  EXPECT_EQ(text(s::trim_start_matches("abab", "ab")), "");
  // Trimming does not search ahead: "ab" occurs at offset 1 but not at the start, so nothing is
  // removed.
  EXPECT_EQ(text(s::trim_start_matches("aab", "ab")), "aab");
  // An empty pattern matches without using up any text, so trimming must end rather than repeat
  // forever.
  EXPECT_EQ(text(s::trim_start_matches("abc", "")), "abc");
  EXPECT_EQ(text(s::trim_end_matches("ab-ababab", "ab")), "ab-");
  // Only whole copies of the pattern go: one "aa" is taken from the end and the single "a" left
  // over stays.
  EXPECT_EQ(text(s::trim_end_matches("aaa", "aa")), "a");

  // White space: ASCII and the Unicode spaces (no-break, ideographic, line
  // separator); other characters stay.
  EXPECT_EQ(text(s::trim(" \t\n\r\v\fa b\n ")), "a b");
  EXPECT_EQ(text(s::trim("\u00A0\u3000x\u2028")), "x");
  EXPECT_EQ(text(s::trim_start("  é ")), "é ");
  EXPECT_EQ(text(s::trim_end("  é ")), "  é");
  EXPECT_EQ(text(s::trim(" \u3000 ")), "");
  EXPECT_EQ(text(s::trim("\u200Bx")), "\u200Bx");  // zero-width space is not white space
}

}  // namespace
