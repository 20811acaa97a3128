// Prefixes and suffixes, lines, white-space-separated words, character
// offsets, and range-for over the text iterators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/str/affix.h"
#include "core/src/str/iter.h"
#include "core/src/str/lines.h"
#include "core/src/str/split.h"
#include "lang/prelude.h"
#include "support/panic_message.h"

namespace {

namespace str = nolm::core::str;
using nolm::Option;
using nolm::Str;

// Taking the iterator by forwarding reference lets callers pass a temporary or a named iterator,
// which is then drained in place. The pieces are copied into owned strings so that whole results
// can be compared as vectors.
std::vector<std::string> collect(auto&& it) {
  std::vector<std::string> out;
  for (Str s : it) out.emplace_back(s);
  return out;
}
using Strings = std::vector<std::string>;

TEST(Affix, PrefixesAndSuffixes) {
  struct Row {
    Str s, affix;
    bool starts, ends;
    const char* after_prefix;  // nullptr when not a prefix
    const char* before_suffix;
  };
  // An affix equal to the whole text leaves an empty text, which is a match and so differs from
  // nullptr. The empty affix matches at both ends and removes nothing. In "ééa" only the first é
  // goes, since stripping removes one occurrence rather than a run.
  const Row rows[] = {
      {"hello", "he", true, false, "llo", nullptr},    {"hello", "lo", false, true, nullptr, "hel"},
      {"hello", "", true, true, "hello", "hello"},     {"hello", "hello", true, true, "", ""},
      {"he", "hello", false, false, nullptr, nullptr}, {"", "", true, true, "", ""},
      {"ééa", "é", true, false, "éa", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.s) + " / " + std::string(r.affix));
    EXPECT_EQ(str::starts_with(r.s, r.affix), r.starts);
    EXPECT_EQ(str::ends_with(r.s, r.affix), r.ends);
    Option<Str> p = str::strip_prefix(r.s, r.affix);
    Option<Str> q = str::strip_suffix(r.s, r.affix);
    EXPECT_EQ(p.is_some(), r.after_prefix != nullptr);
    if (p.is_some()) EXPECT_EQ(*p, Str::from_cstr(r.after_prefix));
    EXPECT_EQ(q.is_some(), r.before_suffix != nullptr);
    if (q.is_some()) EXPECT_EQ(*q, Str::from_cstr(r.before_suffix));
  }
  // The character form takes a code point, while the text holds é as the two bytes C3 A9, so the
  // check must compare a whole character and not a single byte.
  EXPECT_TRUE(str::starts_with("élan", U'é'));
  EXPECT_FALSE(str::starts_with("elan", U'é'));
  EXPECT_TRUE(str::ends_with("naïve€", U'€'));
  EXPECT_EQ(str::strip_suffix("ab;", U';'), Option<Str>(Str("ab")));
  // A String is a text view too.
  const nolm::String owned = nolm::String::from("prefix-rest");
  EXPECT_EQ(str::strip_prefix(owned, "prefix-"), Option<Str>(Str("rest")));
}

TEST(Lines, SplitsAtNewlinesAndCarriageReturnNewlines) {
  struct Row {
    Str s;
    Strings want;
  };
  // A newline ends a line rather than separating two, so "a\nb\n" and "a\nb" give the same lines
  // and "" gives none. A second newline does add an empty line. In "x\r\r\n" just the carriage
  // return next to the newline belongs to the ending, and the earlier one stays in the line.
  const Row rows[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a\rb\r"}},  // a lone carriage return is not an ending
      {"x\r\r\n", {"x\r"}},
      {"é\r\nü", {"é", "ü"}},
  };
  for (const Row& r : rows) EXPECT_EQ(collect(str::lines(r.s)), r.want) << std::string(r.s);
}

TEST(SplitWhitespace, YieldsTheWordsBetweenUnicodeWhiteSpace) {
  struct Row {
    Str s;
    Strings want;
  };
  // A run of white space counts as one separator, and leading or trailing space produces no empty
  // word, so a text of spaces alone gives nothing.
  const Row rows[] = {
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {"  a  b\tc\n", {"a", "b", "c"}},
      {"x\u3000y\u00a0z", {"x", "y", "z"}},  // ideographic and no-break space
      {"naïve  café", {"naïve", "café"}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(collect(str::split_whitespace(r.s)), r.want) << std::string(r.s);
}

TEST(TextIterators, RangeForDrainsEachIterator) {
  // Unlike the white-space split, these keep empty pieces: ",," gives one between the commas, and
  // the trailing "--" gives one at the end. split_terminator drops that last empty piece.
  EXPECT_EQ(collect(str::split("a,b,,c", U',')), (Strings{"a", "b", "", "c"}));
  EXPECT_EQ(collect(str::split("a--b--", Str("--"))), (Strings{"a", "b", ""}));
  EXPECT_EQ(collect(str::split_terminator("a;b;", U';')), (Strings{"a", "b"}));

  std::vector<std::pair<nolm::usize, char32_t>> seen;
  for (auto [offset, c] : str::char_indices("aé€😀b")) seen.emplace_back(offset, c);
  // Offsets count bytes, not characters: after the one-byte a come two bytes for é, three for €
  // and four for 😀, giving 0, 1, 3, 6 and 10.
  const std::vector<std::pair<nolm::usize, char32_t>> want{
      {0, U'a'}, {1, U'é'}, {3, U'€'}, {6, U'😀'}, {10, U'b'}};
  EXPECT_EQ(seen, want);
  // Both ends share one iterator. Taking € from the back reports its start, 1 + 2 = 3, and leaves
  // the front alone. Once a is taken, offset() is 1, where the next front character begins.
  auto back = str::char_indices("aé€");
  EXPECT_EQ(back.next_back()->offset, 3u);
  EXPECT_EQ(back.next()->ch, U'a');
  EXPECT_EQ(back.offset(), 1u);

  // Breaking out leaves the rest for next().
  auto words = str::split_whitespace("one two three");
  // The loop must advance words itself, and must fetch "two" no earlier than its second step.
  // Iterating over a copy would make next() return "one" again, and reading ahead would lose
  // "two".
  for (Str w : words) {
    EXPECT_EQ(w, Str("one"));
    break;
  }
  EXPECT_EQ(words.next(), Option<Str>(Str("two")));
}

}  // namespace
