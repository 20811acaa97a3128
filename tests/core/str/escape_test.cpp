// The escapes of whole texts.
#include "core/src/str/escape.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace str = nolm::core::str;
namespace ch = nolm::core::char_;
using nolm::Str;

namespace {

template <class It>
std::string collect(It it) {
  std::string out;
  while (auto c = it.next()) {
    // Four bytes hold the longest UTF-8 form. The encoder's return value is the number of bytes to
    // append.
    nolm::u8 buf[4];
    out.append(reinterpret_cast<const char*>(buf), ch::encode_utf8_raw_unchecked(*c, buf));
  }
  return out;
}

// Display and iteration agree; returns the text.
template <class It>
std::string text_of(It it) {
  // Formatting must leave the iterator where it was, because collect then walks a copy of it and
  // has to produce the same text.
  std::string shown = NOLM_TEST_FORMAT("{}", it);
  EXPECT_EQ(collect(it), shown);
  return shown;
}

TEST(StrEscapeDebug, OnlyTheFirstCharacterHasExtendersEscaped) {
  // A leading combining accent would attach to whatever is printed before the text, so it is
  // escaped. The second accent follows another character of the text and stays as it is.
  EXPECT_EQ(text_of(str::escape_debug("\u0301\u0301")), "\\u{301}\u0301");
  EXPECT_EQ(text_of(str::escape_debug("a\u0301")), "a\u0301");
  EXPECT_EQ(text_of(str::escape_debug("é")), "é");
  EXPECT_EQ(text_of(str::escape_debug("'\"\\")), "\\'\\\"\\\\");
  EXPECT_EQ(text_of(str::escape_debug("a\tb\u00a0c\n")), "a\\tb\\u{a0}c\\n");
  EXPECT_EQ(text_of(str::escape_debug("")), "");
  // The zero byte is part of the text, so the literal's length must not be found by stopping at
  // the first zero.
  EXPECT_EQ(text_of(str::escape_debug("\0x")), "\\0x");
}

TEST(StrEscapeDefaultAndUnicode, EscapeEveryCharacter) {
  EXPECT_EQ(text_of(str::escape_default("é")), "\\u{e9}");
  EXPECT_EQ(text_of(str::escape_default("a'b\r")), "a\\'b\\r");
  EXPECT_EQ(text_of(str::escape_default("😀!")), "\\u{1f600}!");
  EXPECT_EQ(text_of(str::escape_unicode("ab")), "\\u{61}\\u{62}");
  EXPECT_EQ(text_of(str::escape_unicode("€")), "\\u{20ac}");
  EXPECT_EQ(text_of(str::escape_unicode("")), "");
}

TEST(StrEscapeDebug, DisplayOfAPartlyConsumedIterator) {
  // The tab expands to a backslash and a t. After one next() the t is still pending inside the
  // iterator, so display has to print it before "ab", and without consuming it, as the following
  // next() shows.
  str::EscapeDebug e = str::escape_debug("\tab");
  EXPECT_EQ(*e.next(), U'\\');
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "tab");
  EXPECT_EQ(*e.next(), U't');
  EXPECT_EQ(*e.next(), U'a');
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "b");
}

}  // namespace
