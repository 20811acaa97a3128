// Building texts from texts: replace, replacen and join.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc/src/str.h"
#include "lang/prelude.h"

namespace {

namespace str = nolm::alloc::str;
using nolm::Slice;
using nolm::Str;
using nolm::String;

// Matches are taken left to right and the search resumes after each one, so they never overlap. In
// "aaa" with "aa", the match at 0 becomes "b" and the single "a" left over is copied, giving "ba".
TEST(Replace, ReplacesEveryNonOverlappingMatchFrontToBack) {
  struct Row {
    Str s, from, to;
    const char* want;
  };
  const Row rows[] = {
      {"a-b-c", "-", "+", "a+b+c"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "x", "y", "abc"},
      {"abc", "abc", "", ""},
      {"", "a", "b", ""},
      {"ab", "", "-", "-a-b-"},  // the empty pattern matches at every boundary
      {"héllo wörld", "ö", "oe", "héllo woerld"},
      {"one two", " ", "   ", "one   two"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(str::replace(r.s, r.from, r.to), Str::from_cstr(r.want))
        << std::string(r.s) << " / " << std::string(r.from);
  }
  // A single character works as the pattern too. "€" takes three bytes in UTF-8, and all three
  // must go for "xEURyEUR" to come out.
  EXPECT_EQ(str::replace("a,b,c", U',', "; "), Str("a; b; c"));
  EXPECT_EQ(str::replace("x€y€", U'€', "EUR"), Str("xEURyEUR"));
  // The count limits replacements from the front, so the third dot survives, and a count of 0
  // leaves the text as it was.
  EXPECT_EQ(str::replacen("a.b.c.d", ".", "/", 2), Str("a/b/c.d"));
  EXPECT_EQ(str::replacen("a.b", ".", "/", 0), Str("a.b"));
}

TEST(Join, PutsTheSeparatorBetweenPartsInOneAllocation) {
  const Str parts[] = {"usr", "local", "bin"};
  const String joined = str::join(Slice<const Str>(parts), "/");
  EXPECT_EQ(joined, Str("usr/local/bin"));
  // Capacity equal to length shows the total was sized up front: 3 + 5 + 3 bytes of parts plus two
  // separators make 13.
  EXPECT_EQ(joined.capacity(), joined.len());
  EXPECT_EQ(str::join(Slice<const Str>(parts, 1), ", "), Str("usr"));
  EXPECT_EQ(str::join(Slice<const Str>(), ", "), Str(""));

  nolm::Vec<String> owned;
  // An empty part still counts as a part, so its two separators end up side by side.
  owned.push(String::from("a"));
  owned.push(String::from(""));
  owned.push(String::from("ç"));
  EXPECT_EQ(str::join(owned.as_slice(), "|"), Str("a||ç"));
  // Standard containers of views join directly.
  const std::vector<Str> words{"x", "y"};
  EXPECT_EQ(str::join(words, " and "), Str("x and y"));
}

}  // namespace
