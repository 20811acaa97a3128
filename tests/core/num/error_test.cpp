// The texts of the integer errors: Display (padded), Debug (compact and
// pretty), for every kind.
#include "core/src/num/error.h"

#include <gtest/gtest.h>

#include <csignal>

#include "core/src/num/int_parse.h"
#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace num = nolm::core::num;
using nolm::IntErrorKind;
using nolm::ParseIntError;

namespace {

// Pins the exact wording of the integer conversion errors, both as messages and as debug output.
// Errors are built directly from a kind or obtained by parsing bad text, then formatted and
// compared with literal strings. Padding, truncation and the pretty layout are covered too, and
// the last test checks that a failed unwrap carries the debug form into its abort message.
TEST(ParseIntError, EveryKindHasItsMessageAndName) {
  struct Case {
    IntErrorKind kind;
    const char* message;
    const char* debug;
  } cases[] = {
      {IntErrorKind::Empty, "cannot parse integer from empty string",
       "ParseIntError { kind: Empty }"},
      {IntErrorKind::InvalidDigit, "invalid digit found in string",
       "ParseIntError { kind: InvalidDigit }"},
      {IntErrorKind::PosOverflow, "number too large to fit in target type",
       "ParseIntError { kind: PosOverflow }"},
      {IntErrorKind::NegOverflow, "number too small to fit in target type",
       "ParseIntError { kind: NegOverflow }"},
      {IntErrorKind::Zero, "number would be zero for non-zero type",
       "ParseIntError { kind: Zero }"},
  };
  for (const Case& c : cases) {
    ParseIntError e{c.kind};
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), c.message);
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e), c.debug);
  }
  // Fixes the numeric values of the first and last kinds, so reordering that moves either one
  // fails at compile time.
  static_assert(static_cast<int>(IntErrorKind::Empty) == 0 &&
                static_cast<int>(IntErrorKind::Zero) == 4);
}

TEST(ParseIntError, DisplayIsPaddedAndDebugHasAPrettyForm) {
  // 300 is above the u8 maximum of 255, which gives PosOverflow.
  ParseIntError e = num::from_str<nolm::u8>("300").unwrap_err();
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "number too large to fit in target type");
  // The message is 38 characters long, so a width of 42 adds four spaces on the left.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>42}]", e), "[    number too large to fit in target type]");
  // A precision shortens the text: six characters leave just "number".
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.6}]", e), "[number]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", num::from_str<nolm::u8>("").unwrap_err()),
            "ParseIntError { kind: Empty }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", e), "ParseIntError {\n    kind: PosOverflow,\n}");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e.kind()), "PosOverflow");
}

TEST(TryFromIntError, DisplayAndDebug) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", nolm::TryFromIntError{}),
            "out of range integral type conversion attempted");
  // The message has 47 characters, leaving three for padding. Centring puts the odd one on the
  // right: one space before, two after.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:^50}]", nolm::TryFromIntError{}),
            "[ out of range integral type conversion attempted  ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", nolm::TryFromIntError{}), "TryFromIntError(())");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", nolm::TryFromIntError{}), "TryFromIntError(\n    (),\n)");
}

TEST(ParseIntErrorDeathTest, UnwrapReportsTheDebugForm) {
  // The statement runs in a child process that must die by SIGABRT. The expected text is a regular
  // expression, hence the escaped parentheses and braces. "12x" starts with valid digits, so it is
  // the 'x' that produces InvalidDigit.
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)num::from_str<nolm::i32>("12x").unwrap(); }),
              testing::KilledBySignal(SIGABRT),
              "called `Result::unwrap\\(\\)` on an `Err` value: ParseIntError \\{ kind: "
              "InvalidDigit \\}");
}

}  // namespace
