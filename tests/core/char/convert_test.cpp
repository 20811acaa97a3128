// Conversions between characters, integers and texts, and their errors.
#include "core/src/char/convert.h"

#include <gtest/gtest.h>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace ch = nolm::core::char_;
using nolm::u32;

namespace {

// The values sit on the edges of the valid ranges: 0xD7FF and 0xE000 enclose the surrogates 0xD800
// to 0xDFFF, and 0x10FFFF is the last scalar value. Both forms must agree on each value, one
// answering with an option and the other with a result.
TEST(CharConvert, FromU32AcceptsExactlyTheScalarValues) {
  for (u32 i : {0u, 0x7Fu, 0xD7FFu, 0xE000u, 0xFFFDu, 0x10FFFFu}) {
    EXPECT_EQ(*ch::from_u32(i), static_cast<char32_t>(i));
    EXPECT_TRUE(ch::try_from_u32(i).is_ok());
  }
  for (u32 i : {0xD800u, 0xDBFFu, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(ch::from_u32(i).is_none()) << std::hex << i;
    EXPECT_TRUE(ch::try_from_u32(i).is_err()) << std::hex << i;
  }
}

// Characters are counted, not bytes: the euro sign takes three bytes in UTF-8 and the emoji four,
// yet each is one character.
TEST(CharConvert, FromStrTakesExactlyOneCharacter) {
  EXPECT_EQ(ch::from_str("a").unwrap(), U'a');
  EXPECT_EQ(ch::from_str("€").unwrap(), U'€');
  EXPECT_EQ(ch::from_str("😀").unwrap(), U'😀');
  EXPECT_EQ(ch::from_str("").unwrap_err().kind, ch::CharErrorKind::EmptyString);
  EXPECT_EQ(ch::from_str("ab").unwrap_err().kind, ch::CharErrorKind::TooManyChars);
  // A letter followed by a combining accent looks like one character but is more than one code
  // point, so it is refused.
  EXPECT_EQ(ch::from_str("é\u0301").unwrap_err().kind, ch::CharErrorKind::TooManyChars);
}

// Narrowing keeps the code point's number and does not encode it: U+00FF becomes the single value
// 0xFF although its UTF-8 form has two bytes. U+10000 fails for 16 bits because UTF-16 would need
// a surrogate pair for it.
TEST(CharConvert, NarrowingChecksTheCodeUnitRange) {
  EXPECT_EQ(ch::try_into_u8(U'\xff').unwrap(), 0xFF);
  EXPECT_TRUE(ch::try_into_u8(U'\u0100').is_err());
  EXPECT_EQ(ch::try_into_u16(U'\uffff').unwrap(), 0xFFFF);
  EXPECT_TRUE(ch::try_into_u16(U'\U00010000').is_err());
}

TEST(CharConvert, ErrorsDisplayTheirMessagesPadded) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ch::CharTryFromError{}),
            "converted integer out of range for `char`");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ch::ParseCharError{ch::CharErrorKind::EmptyString}),
            "cannot parse char from empty string");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ch::ParseCharError{ch::CharErrorKind::TooManyChars}),
            "too many characters in string");
  // The message has 31 characters, so right alignment to 33 puts two blanks in front.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>33}]", ch::TryFromCharError{}),
            "[  unicode code point out of range]");
}

TEST(CharConvert, ErrorsHaveDebugForms) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ch::CharTryFromError{}), "CharTryFromError(())");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ch::TryFromCharError{}), "TryFromCharError(())");
  // The parse errors come from real failing calls here, so this also checks that from_str sets the
  // kind that is printed.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ch::from_str("").unwrap_err()),
            "ParseCharError { kind: EmptyString }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ch::from_str("xy").unwrap_err()),
            "ParseCharError { kind: TooManyChars }");
}

}  // namespace
