// Printable characters (shown as themselves by Debug) at the edges of the
// table sets: ASCII, plane 0, plane 1 and the ranges above.
#include "core/src/unicode/printable.h"

#include <gtest/gtest.h>

using nolm::core::unicode::printable::is_printable;

namespace {

TEST(Printable, ControlsSeparatorsAndFormatCharactersAreNotPrintable) {
  for (char32_t c : {U'\0', U'\x1f', U'\x7f', U'\x85', U'\xa0', U'\xad', char32_t{0x0378},
                     char32_t{0x200B}, char32_t{0x2028}, char32_t{0x3000}, char32_t{0xD800},
                     char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x1D173}, char32_t{0x2A6E0},
                     char32_t{0xE0001}, char32_t{0xF0000}, char32_t{0x10FFFF}}) {
    EXPECT_FALSE(is_printable(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Printable, LettersSymbolsAndMarksArePrintable) {
  for (char32_t c :
       {U' ', U'~', U'\xa1', U'é', char32_t{0x0301}, char32_t{0x20AC}, char32_t{0x4E00},
        char32_t{0xFFFD}, char32_t{0x1F600}, char32_t{0x10000}, char32_t{0x20000},
        char32_t{0x2A6DF}, char32_t{0x3347A - 1}, char32_t{0xE0100}, char32_t{0xE01EF}}) {
    EXPECT_TRUE(is_printable(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
