// The grammar pass: texts to (mantissa, exponent, many_digits).
#include "core/src/num/dec2flt/parse.h"

#include <gtest/gtest.h>

#include <string>

namespace dec2flt = nolm::core::num::dec2flt;
using dec2flt::Number;

namespace {

// Runs the grammar pass by itself and checks the split it produces, before any rounding takes
// place. Each text goes in as bytes plus a length and comes back as an Option: filled for a
// complete number, empty for a rejected text. Signs and the special words are refused by this
// entry point. The special words go to a separate matcher, which the last test calls directly.
nolm::core::option::Option<Number> parse(const std::string& s) {
  return dec2flt::parse::parse_number(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(ParseNumber, SplitsMantissaAndExponent) {
  struct Case {
    std::string text;
    Number number;
  };
  // Each Number lists the exponent first, then the mantissa. Fraction digits lower the exponent:
  // "12.345e-7" has three of them, so -7 becomes -10 with mantissa 12345. Dropped digits raise it:
  // "12345678901234567890" keeps 19 of its 20 digits and gets exponent 1.
  const Case cases[] = {
      {"0", {0, 0, false}},
      {"1.", {0, 1, false}},
      {".5", {-1, 5, false}},
      {"5e3", {3, 5, false}},
      {"5E+3", {3, 5, false}},
      {"0.0e-0", {-1, 0, false}},
      {"12.345e-7", {-10, 12345, false}},
      {"1234567890123456789", {0, 1234567890123456789u, false}},
      {"123456789.0123456789", {-10, 1234567890123456789u, false}},
      {"1e65535", {65535, 1, false}},
      // The exponent saturates once it reaches 65536.
      {"1e99999999999999999999", {99999, 1, false}},
      {"1e-99999999999999999999", {-99999, 1, false}},
      {"1e6553512345", {655351, 1, false}},
      // Leading zeros are not significant: 19 digits after them still fit.
      {"0000000000001234567890123456789", {0, 1234567890123456789u, false}},
      {"0.0000000001234567890123456789", {-28, 1234567890123456789u, false}},
      // More than 19 significant digits: the first 19, many_digits set.
      {"123456789012345678901234567890", {11, 1234567890123456789u, true}},
      {"12345678901234567890", {1, 1234567890123456789u, true}},
      {"1.2345678901234567890e5", {-13, 1234567890123456789u, true}},
      {"0.000123456789012345678901", {-22, 1234567890123456789u, true}},
      {"99999999999999999999e-5", {-4, 9999999999999999999u, true}},
      // The 19-digit prefix stops at 10^18 <= mantissa: 2 + 18 digits.
      {"20000000000000000001", {1, 2000000000000000000u, true}},
  };
  for (const Case& c : cases) {
    auto n = parse(c.text);
    // An assertion rather than an expectation, because the lines below dereference the Option.
    ASSERT_TRUE(n.is_some()) << c.text;
    EXPECT_EQ((*n).exponent, c.number.exponent) << c.text;
    EXPECT_EQ((*n).mantissa, c.number.mantissa) << c.text;
    EXPECT_EQ((*n).many_digits, c.number.many_digits) << c.text;
  }
}

TEST(ParseNumber, RejectsWhatIsNotANumber) {
  // The whole text must be consumed, so a valid prefix is not enough: "1.5.2" and "1e5.0" fail on
  // what is left over.
  for (const char* s :
       {"",     ".",  "e5", ".e1",   "1e",    "1e+", "1e-", " 1",   "1 ",    "1_0",
        "0x10", "-1", "+1", "1.5.2", "1e5.0", "inf", "nan", "1ee5", "1e+-5", "12345678.1234567x"})
    EXPECT_FALSE(parse(s).is_some()) << s;
}

TEST(ParseInfNan, MatchesWholeWordsInAnyCase) {
  auto special = [](const char* s) {
    return dec2flt::parse::parse_inf_nan(reinterpret_cast<const uint8_t*>(s),
                                         std::char_traits<char>::length(s));
  };
  EXPECT_EQ(special("inf"), 1);
  EXPECT_EQ(special("InF"), 1);
  EXPECT_EQ(special("INFINITY"), 1);
  EXPECT_EQ(special("nan"), 2);
  EXPECT_EQ(special("nAN"), 2);
  // '@' is the byte just below 'A', so "n@n" catches case folding that is too loose.
  for (const char* s :
       {"in", "infi", "infin", "infinit", "infinityy", "nana", "na", "", "iNf ", "n@n"})
    EXPECT_EQ(special(s), 0) << s;
}

}  // namespace
