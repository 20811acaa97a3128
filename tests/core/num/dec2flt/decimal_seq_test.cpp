// DecimalSeq: parsing into the digit buffer, the shifts by powers of two and
// rounding, each checked against exact big-integer arithmetic.
#include "core/src/num/dec2flt/decimal_seq.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/num/dec2flt/big_uint.h"

namespace dec2flt = nolm::core::num::dec2flt;
using dec2flt::DecimalSeq;
using namespace dec2flt_test;

namespace {

DecimalSeq parse(const std::string& s) {
  return dec2flt::decimal_seq::parse_decimal_seq(reinterpret_cast<const uint8_t*>(s.data()),
                                                 s.size());
}

std::string stored_digits(const DecimalSeq& d) {
  std::string s;
  for (size_t i = 0; i < d.num_digits; ++i) s += static_cast<char>('0' + d.digits[i]);
  return s;
}

// The stored value as digits * 10^exp.
struct Exact {
  BigUint n;
  long exp;
};
Exact exact_of(const DecimalSeq& d) {
  return {BigUint::from_decimal(stored_digits(d)),
          static_cast<long>(d.decimal_point) - static_cast<long>(d.num_digits)};
}

// A normalised sequence (first digit non-zero, no trailing zero) of n random
// digits with the given decimal point.
DecimalSeq random_seq(std::mt19937_64& rng, size_t n, int decimal_point) {
  DecimalSeq d;
  for (size_t i = 0; i < n; ++i) d.digits[i] = static_cast<uint8_t>(rng() % 10);
  if (d.digits[0] == 0) d.digits[0] = 1;
  if (d.digits[n - 1] == 0) d.digits[n - 1] = 7;
  d.num_digits = n;
  d.decimal_point = decimal_point;
  return d;
}

void expect_normalised(const DecimalSeq& d) {
  if (d.num_digits == 0) return;
  EXPECT_NE(d.digits[0], 0);
  EXPECT_NE(d.digits[d.num_digits - 1], 0);
}

TEST(DecimalSeq, ParsesDigitsAndDecimalPoint) {
  struct Case {
    const char* text;
    const char* digits;
    int decimal_point;
  };
  const Case cases[] = {
      {"0.00123", "123", -2},
      {"1200", "12", 4},
      {"12.500", "125", 2},
      {"10.0", "1", 2},
      {"000", "", 0},
      {"0.000", "", 0},
      {"1.5e10", "15", 11},
      {"1.5E-10", "15", -9},
      {".5", "5", 0},
      {"5.", "5", 1},
      {"007.0700e+2", "707", 3},
      {"123456789.123456789", "123456789123456789", 9},
  };
  for (const Case& c : cases) {
    const DecimalSeq d = parse(c.text);
    EXPECT_EQ(stored_digits(d), c.digits) << c.text;
    if (d.num_digits != 0) EXPECT_EQ(d.decimal_point, c.decimal_point) << c.text;
    EXPECT_FALSE(d.truncated) << c.text;
  }
}

TEST(DecimalSeq, KeepsAtMost768DigitsAndMarksDroppedOnes) {
  // Non-zero digit 769: dropped, truncated.
  std::string s = "1" + std::string(767, '2') + "3";
  DecimalSeq d = parse(s);
  EXPECT_EQ(d.num_digits, DecimalSeq::MAX_DIGITS);
  EXPECT_TRUE(d.truncated);
  EXPECT_EQ(d.decimal_point, 769);
  EXPECT_EQ(d.digits[767], 2);
  // Zeros beyond the buffer are not a loss.
  d = parse("0." + std::string(700, '4') + std::string(300, '0'));
  EXPECT_EQ(d.num_digits, 700u);
  EXPECT_FALSE(d.truncated);
  EXPECT_EQ(d.decimal_point, 0);
  // Non-zero digits after a long run of zeros past the buffer.
  d = parse("9" + std::string(900, '0') + "1e-5");
  EXPECT_EQ(d.num_digits, DecimalSeq::MAX_DIGITS);
  EXPECT_TRUE(d.truncated);
  EXPECT_EQ(d.decimal_point, 902 - 5);
}

TEST(DecimalSeq, LeftShiftMultipliesExactly) {
  std::mt19937_64 rng(21);
  for (int i = 0; i < 3000; ++i) {
    const size_t n = 1 + rng() % 60;
    DecimalSeq d = random_seq(rng, n, static_cast<int>(rng() % 61) - 30);
    const size_t shift = 1 + rng() % 60;
    const Exact before = exact_of(d);
    d.left_shift(shift);
    ASSERT_FALSE(d.truncated);
    // Normalised and equal in value, so digits and point are the expected ones.
    expect_normalised(d);
    const Exact after = exact_of(d);
    ASSERT_EQ(compare_scaled(after.n, after.exp, 0, before.n, before.exp, static_cast<long>(shift)),
              0)
        << "shift " << shift;
  }
}

TEST(DecimalSeq, RightShiftDividesExactly) {
  std::mt19937_64 rng(22);
  for (int i = 0; i < 3000; ++i) {
    const size_t n = 1 + rng() % 60;
    DecimalSeq d = random_seq(rng, n, static_cast<int>(rng() % 61) - 30);
    const size_t shift = 1 + rng() % 60;
    const Exact before = exact_of(d);
    d.right_shift(shift);
    ASSERT_FALSE(d.truncated);  // at most n + 60 digits: fits
    expect_normalised(d);
    const Exact after = exact_of(d);
    ASSERT_EQ(compare_scaled(after.n, after.exp, static_cast<long>(shift), before.n, before.exp, 0),
              0)
        << "shift " << shift;
  }
}

TEST(DecimalSeq, ShiftsPastTheBufferTruncateDownwards) {
  std::mt19937_64 rng(23);
  for (int i = 0; i < 200; ++i) {
    // Right: 740 digits divided by 2^60 need about 800.
    DecimalSeq d = random_seq(rng, 740, 5);
    Exact before = exact_of(d);
    d.right_shift(60);
    EXPECT_TRUE(d.truncated);
    EXPECT_LE(d.num_digits, DecimalSeq::MAX_DIGITS);
    EXPECT_GE(d.num_digits, DecimalSeq::MAX_DIGITS - 10);
    Exact after = exact_of(d);
    // after <= before / 2^60 < after + one unit in the last place.
    ASSERT_LE(compare_scaled(after.n, after.exp, 60, before.n, before.exp, 0), 0);
    ASSERT_GT(compare_scaled(after.n + BigUint(1), after.exp, 60, before.n, before.exp, 0), 0);

    // Left: 760 digits times 2^60 need about 778.
    d = random_seq(rng, 760, 0);
    before = exact_of(d);
    d.left_shift(60);
    EXPECT_TRUE(d.truncated);
    after = exact_of(d);
    ASSERT_LE(compare_scaled(after.n, after.exp, 0, before.n, before.exp, 60), 0);
    ASSERT_GT(compare_scaled(after.n + BigUint(1), after.exp, 0, before.n, before.exp, 60), 0);
  }
}

TEST(DecimalSeq, RoundIsToNearestTiesToEven) {
  struct Case {
    const char* text;
    uint64_t rounded;
  };
  const Case cases[] = {
      {"0", 0},
      {"0.4", 0},
      {"0.5", 0},
      {"0.51", 1},
      {"1.5", 2},
      {"2.5", 2},
      {"2.50001", 3},
      {"3.49999", 3},
      {"7", 7},
      {"0.05", 0},
      {"1234.5", 1234},
      {"1235.5", 1236},
      {"999999999999999999.5", 1000000000000000000},
      {"1e17", 100000000000000000},
      {"1e18", ~uint64_t(0)},
      {"12345678901234567890", ~uint64_t(0)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text).round(), c.rounded) << c.text;
  // An exact-looking half with dropped digits rounds up.
  DecimalSeq d = parse("2.5");
  d.truncated = true;
  EXPECT_EQ(d.round(), 3u);
}

}  // namespace
