// The slow path alone, on any input (not only the ones the faster tiers pass
// on): it must always give the correctly rounded value.
#include "core/src/num/dec2flt/slow.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/num/dec2flt/reference.h"
#include "core/src/num/dec2flt/float.h"

namespace dec2flt = nolm::core::num::dec2flt;
using dec2flt::BinaryResult;
using dec2flt::RawFloat;
using namespace dec2flt_test;

namespace {

// Calls the slow conversion directly and compares whole bit patterns with the reference
// conversions. The helper places the exponent field above the significand bits, giving the layout
// of a non-negative value, so the texts here carry no sign. One test feeds random digits to all
// three formats, and the other pins results at underflow, overflow and ties.
template <class T>
uint64_t slow_bits(const std::string& s) {
  const BinaryResult r = dec2flt::slow::parse_long_mantissa<RawFloat<T>>(
      reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return r.f | (static_cast<uint64_t>(r.e) << RawFloat<T>::SIG_BITS);
}

std::string random_digits(std::mt19937_64& rng, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

TEST(SlowPath, MatchesTheReferencesOnRandomTexts) {
  std::mt19937_64 rng(0x51c3);
  for (int i = 0; i < 20000; ++i) {
    // One text in ten may have up to 900 digits, the others at most 30.
    const size_t n = 1 + rng() % ((i % 10 == 0) ? 900 : 30);
    std::string s = random_digits(rng, n);
    // The range includes both ends, so the point may come before the first digit or after the
    // last.
    const size_t point = rng() % (n + 1);
    s.insert(point, ".");
    const long shift = static_cast<long>(point);
    // Subtracting the point's position keeps the magnitude independent of where the point fell.
    // With digits 12345, point 2 and the largest draw, the exponent is 309 - 2 = 307, and
    // 12.345e307 is still finite.
    const long e64 = -340 + static_cast<long>(rng() % 650) - shift;
    const std::string t64 = s + "e" + std::to_string(e64);
    ASSERT_EQ(slow_bits<double>(t64), strtod_bits(t64)) << t64;
    const long e32 = -50 + static_cast<long>(rng() % 92) - shift;
    const std::string t32 = s + "e" + std::to_string(e32);
    ASSERT_EQ(slow_bits<float>(t32), strtof_bits(t32)) << t32;
    // The same scheme with a narrower range: values stay below 10^6, which still passes the
    // binary16 overflow threshold of 65520.
    const long e16 = -10 + static_cast<long>(rng() % 17) - shift;
    const std::string t16 = s + "e" + std::to_string(e16);
    ASSERT_EQ(slow_bits<dec2flt::Binary16>(t16), reference_binary16(t16)) << t16;
  }
}

TEST(SlowPath, LimitsOfTheDecimalPoint) {
  EXPECT_EQ(slow_bits<double>("0"), 0u);
  EXPECT_EQ(slow_bits<double>("0.000e500"), 0u);
  // Less than half the smallest subnormal (about 2.47e-324), so it rounds to zero.
  EXPECT_EQ(slow_bits<double>("1e-325"), 0u);
  EXPECT_EQ(slow_bits<double>("1e310"), 0x7FF0000000000000u);
  EXPECT_EQ(slow_bits<double>("1e65536"), 0x7FF0000000000000u);
  EXPECT_EQ(slow_bits<double>("1e-65536"), 0u);
  EXPECT_EQ(slow_bits<double>("1.7976931348623157e308"), 0x7FEFFFFFFFFFFFFFu);
  EXPECT_EQ(slow_bits<double>("4.9406564584124654e-324"), 1u);
  // The tie above the largest binary32 value goes to infinity.
  EXPECT_EQ(slow_bits<float>("340282356779733661637539395458142568448"), 0x7F800000u);
  EXPECT_EQ(slow_bits<float>("340282356779733661637539395458142568447.9"), 0x7F7FFFFFu);
  // Halfway between 65504 and 65536. The largest finite pattern, 0x7BFF, is odd, so the tie goes
  // to the even neighbour, which is infinity.
  EXPECT_EQ(slow_bits<dec2flt::Binary16>("65520"), 0x7C00u);
  EXPECT_EQ(slow_bits<dec2flt::Binary16>("65519.999"), 0x7BFFu);
}

}  // namespace
