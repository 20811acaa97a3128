// The escape of one byte.
#include "core/src/ascii/escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace ascii = nolm::core::ascii;
using nolm::u8;

namespace {

// Builds the expected text independently of the code under test. The named cases must come before
// the printable range, because both quotes and the backslash lie within 0x20 to 0x7E and would
// otherwise come back unescaped.
std::string expected_escape(unsigned b) {
  switch (b) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\'':
      return "\\'";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  if (b >= 0x20 && b <= 0x7E) return std::string(1, static_cast<char>(b));
  // The longest result is four characters, such as \x9d, plus the NUL.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", b);
  return buf;
}

TEST(AsciiEscapeDefault, EveryByteAsDisplayAndAsIteratedBytes) {
  for (unsigned b = 0; b < 256; ++b) {
    ascii::EscapeDefault e = ascii::escape_default(static_cast<u8>(b));
    const std::string want = expected_escape(b);
    // The text and the length are checked before the loop below, because next() uses up the
    // escape.
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), want) << b;
    EXPECT_EQ(e.len(), want.size());
    std::string bytes;
    while (auto x = e.next()) bytes.push_back(static_cast<char>(*x));
    EXPECT_EQ(bytes, want) << b;
  }
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ascii::escape_default(0x9D)), "\\x9d");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ascii::escape_default(0)), "\\x00");
}

}  // namespace
