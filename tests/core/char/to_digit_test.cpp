// Characters as digits.
#include "core/src/char/to_digit.h"

#include <gtest/gtest.h>

#include <csignal>

#include "support/no_unwind.h"

namespace char_ = nolm::core::char_;

namespace {

// Every ASCII character in every radix from 0 to 36, against a plain
// table of the digit values.
TEST(ToDigit, AgreesWithTheDigitTableForEveryAsciiCharacterAndRadix) {
  for (unsigned radix = 0; radix <= 36; ++radix) {
    for (char32_t c = 0; c < 0x80; ++c) {
      int value = -1;
      if (c >= '0' && c <= '9')
        value = static_cast<int>(c - '0');
      else if (c >= 'a' && c <= 'z')
        value = static_cast<int>(c - 'a') + 10;
      else if (c >= 'A' && c <= 'Z')
        value = static_cast<int>(c - 'A') + 10;
      if (value >= static_cast<int>(radix)) value = -1;
      auto d = char_::to_digit(c, radix);
      if (value < 0)
        EXPECT_TRUE(d.is_none()) << "char " << static_cast<unsigned>(c) << " radix " << radix;
      else
        EXPECT_EQ(d.unwrap(), static_cast<unsigned>(value))
            << "char " << static_cast<unsigned>(c) << " radix " << radix;
    }
  }
}

TEST(ToDigit, CharactersOutsideAsciiAreNeverDigits) {
  // Fullwidth digits and letters, and characters whose low bits look like
  // ASCII letters.
  for (char32_t c : {U'\u0141', U'\u00e1', U'\u0661', U'\uff11', U'\uff41', U'\U00010041'}) {
    EXPECT_TRUE(char_::to_digit(c, 36).is_none());
    EXPECT_FALSE(char_::is_digit(c, 10));
  }
}

TEST(ToDigitDeathTest, RadixAboveThirtySixPanics) {
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)char_::to_digit(U'1', 37); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*to_digit_test\\.cpp:[0-9]+:[0-9]+:\nto_digit: invalid radix -- "
              "radix must be in the range 2 to 36 inclusive\n");
}

}  // namespace
