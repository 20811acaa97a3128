// The escapes of one character, and Debug of texts and characters, which
// use them.
#include "core/src/char/escape.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace ch = nolm::core::char_;

namespace {

// The characters an escape iterator yields, as UTF-8.
template <class It>
std::string collect(It it) {
  // The iterator was passed by value, so draining it here does not advance the caller's copy.
  std::string out;
  while (auto c = it.next()) {
    nolm::u8 buf[4];
    // The encoder fills buf and returns the number of bytes written, which serves as the length.
    // Arguments are evaluated before append runs, so the bytes are in place when it reads them.
    out.append(reinterpret_cast<const char*>(buf), ch::encode_utf8_raw_unchecked(*c, buf));
  }
  return out;
}

// Display and iteration agree; returns the text.
template <class It>
std::string text_of(It it) {
  // Both forms must start from an unused iterator: formatting leaves it in place, and collect then
  // drains a copy.
  std::string shown = NOLM_TEST_FORMAT("{}", it);
  EXPECT_EQ(collect(it), shown);
  return shown;
}

// The rows with NONE and ALL for the same character show what the options govern: the two quotes
// and the grapheme extenders. Control characters, the backslash and unprintable characters are
// escaped even with all options off.
TEST(EscapeDebugExt, FollowsTheOptionsAndTheTables) {
  constexpr ch::EscapeDebugExtArgs ALL = ch::ESCAPE_ALL;
  constexpr ch::EscapeDebugExtArgs NONE{false, false, false};
  struct Case {
    char32_t c;
    ch::EscapeDebugExtArgs args;
    const char* escaped;
  };
  const Case cases[] = {
      {U'\0', NONE, "\\0"},
      {U'\t', NONE, "\\t"},
      {U'\n', NONE, "\\n"},
      {U'\r', NONE, "\\r"},
      {U'\\', NONE, "\\\\"},
      {U'"', ALL, "\\\""},
      {U'"', NONE, "\""},
      {U'\'', ALL, "\\'"},
      {U'\'', NONE, "'"},
      {U'\x01', NONE, "\\u{1}"},
      {U'\x7f', NONE, "\\u{7f}"},
      {U'a', ALL, "a"},
      {U'é', ALL, "é"},
      {U'\u0301', ALL, "\\u{301}"},          // a grapheme extender, escaped when asked
      {U'\u0301', NONE, "\u0301"},           // and printable otherwise
      {U'\u00ad', NONE, "\\u{ad}"},          // soft hyphen
      {U'\u00a0', NONE, "\\u{a0}"},          // no-break space
      {char32_t{0x0378}, NONE, "\\u{378}"},  // unassigned
      {U'\u200b', NONE, "\\u{200b}"},        // zero-width space
      {U'\u3000', NONE, "\\u{3000}"},        // ideographic space
      {U'\u20ac', ALL, "€"},
      {U'\U0001F600', ALL, "😀"},
      {U'\U000E0100', ALL, "\\u{e0100}"},  // variation selector: an extender
      {U'\U000E0100', NONE, "\U000E0100"},
      {U'\U0010FFFF', ALL, "\\u{10ffff}"},
  };
  for (const Case& k : cases) {
    // The failing character is printed as a hex number, since many of these characters would be
    // invisible in the output.
    EXPECT_EQ(text_of(ch::escape_debug_ext(k.c, k.args)), k.escaped)
        << std::hex << static_cast<unsigned>(k.c);
  }
}

// Covers the two shapes an escape can take, the character unchanged or an escape sequence, and
// checks that length and text shrink as characters are taken.
TEST(EscapeDebugExt, TheCharacterItselfIsOneCharacterLong) {
  ch::EscapeDebug e = ch::escape_debug(U'é');
  EXPECT_TRUE(e.is_char_itself());
  EXPECT_EQ(e.len(), 1u);
  // The text is two bytes long in UTF-8 while len() above is 1, because len() counts the
  // characters still to come and not bytes.
  EXPECT_EQ(std::string(e.as_str().ptr, e.as_str().len), "é");
  EXPECT_EQ(*e.next(), U'é');
  EXPECT_EQ(e.len(), 0u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "");

  ch::EscapeDebug u = ch::escape_debug(U'\u00a0');
  EXPECT_FALSE(u.is_char_itself());
  // Six characters: the backslash, u, the opening brace, two hex digits and the closing brace.
  // Taking the backslash leaves five.
  EXPECT_EQ(u.len(), 6u);  // \u{a0}
  EXPECT_EQ(*u.next(), U'\\');
  EXPECT_EQ(u.len(), 5u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", u), "u{a0}");  // what is left
}

TEST(EscapeUnicode, IsLowerCaseHexWithoutLeadingZeros) {
  // Dropping leading zeros must still leave one digit for the value zero.
  EXPECT_EQ(text_of(ch::escape_unicode(U'\0')), "\\u{0}");
  EXPECT_EQ(text_of(ch::escape_unicode(U'a')), "\\u{61}");
  EXPECT_EQ(text_of(ch::escape_unicode(U'\u00e9')), "\\u{e9}");
  EXPECT_EQ(text_of(ch::escape_unicode(U'\uABCD')), "\\u{abcd}");
  EXPECT_EQ(text_of(ch::escape_unicode(U'\U0001F600')), "\\u{1f600}");
  EXPECT_EQ(text_of(ch::escape_unicode(U'\U0010FFFF')), "\\u{10ffff}");
}

TEST(EscapeDefault, EscapesEverythingOutsidePrintableAscii) {
  struct Case {
    char32_t c;
    const char* escaped;
  };
  const Case cases[] = {
      {U'\t', "\\t"},      {U'\r', "\\r"},    {U'\n', "\\n"},       {U'\'', "\\'"},
      {U'"', "\\\""},      {U'\\', "\\\\"},   {U' ', " "},          {U'~', "~"},
      {U'a', "a"},         {U'\0', "\\u{0}"}, {U'\x7f', "\\u{7f}"}, {U'é', "\\u{e9}"},
      {U'€', "\\u{20ac}"},
  };
  for (const Case& k : cases) EXPECT_EQ(text_of(ch::escape_default(k.c)), k.escaped);
}

TEST(DebugOfTextAndCharacters, UsesThePrintableAndExtenderTables) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "é"), "\"é\"");
  // The combining accent is escaped even after a letter it could attach to.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "a\u0301"), "\"a\\u{301}\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "x\u00a0y\u00adz"), "\"x\\u{a0}y\\u{ad}z\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "€ 😀 日本"), "\"€ 😀 日本\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "\u200b\u3000\u0085"), "\"\\u{200b}\\u{3000}\\u{85}\"");
  // Only the quote that delimits the output is escaped: inside a text the single quote stays bare
  // and the double quote gets a backslash. The last two checks of this test show the reverse for a
  // single character.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "'\"\\"), "\"'\\\"\\\\\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'\u0301'), "'\\u{301}'");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'\u00a0'), "'\\u{a0}'");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'é'), "'é'");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'\''), "'\\''");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'"'), "'\"'");
}

// The writer records each call separately, which makes visible how the output is cut up and not
// just what it says. Characters that need no escape must be gathered and written in one call.
TEST(DebugOfTextAndCharacters, PrintableCharactersGoOutWithTheirStretch) {
  nolm_test::StringWriter w;
  ASSERT_TRUE(
      nolm::core::fmt::write(nolm::core::fmt::as_write(w), NOLM_FORMAT_ARGS("{:?}", "ab€cd\tef"))
          .is_ok());
  EXPECT_EQ(w.out, "\"ab€cd\\tef\"");
  // The opening quote, one stretch before the tab, its escape, the rest, the closing quote.
  ASSERT_EQ(w.calls.size(), 5u);
  // The euro sign does not end the stretch, although it takes several bytes; only a character that
  // needs an escape does.
  EXPECT_EQ(w.calls[1], "ab€cd");
  EXPECT_EQ(w.calls[2], "\\t");
}

}  // namespace
