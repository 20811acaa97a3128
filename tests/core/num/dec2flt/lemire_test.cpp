// The power-of-five table and the Eisel-Lemire conversion: the table against
// its defining rule in exact arithmetic, the conversion against strtod and
// strtof for every decision it claims.
#include "core/src/num/dec2flt/lemire.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/num/dec2flt/reference.h"

namespace dec2flt = nolm::core::num::dec2flt;
namespace lemire = dec2flt::lemire;
using dec2flt::BinaryResult;
using dec2flt::RawFloat;
using namespace dec2flt_test;

namespace {

BigUint entry_value(int64_t q) {
  const uint64_t* e = dec2flt::POWER_OF_FIVE_128[q - dec2flt::SMALLEST_POWER_OF_FIVE];
  BigUint v(e[0]);
  v.shl(64);
  return v + BigUint(e[1]);
}

TEST(PowerOfFive, ExampleRows) {
  struct Row {
    int64_t q;
    uint64_t hi, lo;
  };
  const Row rows[] = {
      {0, 0x8000000000000000, 0x0},
      {1, 0xA000000000000000, 0x0},
      {-1, 0xCCCCCCCCCCCCCCCC, 0xCCCCCCCCCCCCCCCD},
      {308, 0x8E679C2F5E44FF8F, 0x570F09EAA7EA7648},
  };
  for (const Row& r : rows) {
    const uint64_t* e = dec2flt::POWER_OF_FIVE_128[r.q - dec2flt::SMALLEST_POWER_OF_FIVE];
    EXPECT_EQ(e[0], r.hi) << r.q;
    EXPECT_EQ(e[1], r.lo) << r.q;
  }
}

TEST(PowerOfFive, EveryEntryFollowsItsRule) {
  const BigUint one(1);
  for (int64_t q = dec2flt::SMALLEST_POWER_OF_FIVE; q <= dec2flt::LARGEST_POWER_OF_FIVE; ++q) {
    const BigUint v = entry_value(q);
    ASSERT_EQ(v.bit_length(), 128u) << q;
    if (q >= 0) {
      // v * 2^s <= 5^q < (v + 1) * 2^s, or v = 5^q * 2^-s exactly (s < 0).
      const BigUint p = BigUint::pow(5, static_cast<unsigned>(q));
      const long s = static_cast<long>(p.bit_length()) - 128;
      if (s <= 0) {
        BigUint shifted = p;
        shifted.shl(static_cast<size_t>(-s));
        ASSERT_TRUE(shifted == v) << q;
      } else {
        ASSERT_LE(compare_scaled(v, 0, s, p, 0, 0), 0) << q;
        ASSERT_GT(compare_scaled(v + one, 0, s, p, 0, 0), 0) << q;
      }
    } else {
      // v = 2^k / 5^-q with k = bits(5^-q) + 127, truncated or rounded up.
      const BigUint d = BigUint::pow(5, static_cast<unsigned>(-q));
      const size_t k = d.bit_length() + 127;
      BigUint two_k(1);
      two_k.shl(k);
      const BigUint vd = v * d;
      if (q >= -27) {
        // (v - 1) * d < 2^k <= v * d; the quotient is never exact.
        ASSERT_GT(compare(vd, two_k), 0) << q;
        ASSERT_LT(compare(vd - d, two_k), 0) << q;
      } else {
        ASSERT_LT(compare(vd, two_k), 0) << q;
        ASSERT_GT(compare(vd + d, two_k), 0) << q;
      }
    }
  }
}

TEST(Lemire, ProductApproxUsesTheLowWordOnlyWhenNeeded) {
  // 10^-1: w = 2^63 times 0xCCCC...CCCD; the high product's low bits are
  // not all ones, so the result is the first product alone.
  const lemire::Product p = lemire::compute_product_approx(-1, uint64_t(1) << 63, 55);
  EXPECT_EQ(p.hi, 0x6666666666666666u);
  EXPECT_EQ(p.lo, 0x0u);
  // Against the top 128 bits of w times the whole 128-bit entry: the bits
  // above the precision agree whenever the result does not report itself
  // inconclusive (low word saturated under all-ones low bits of hi), and a
  // refined product is off by at most one.
  std::mt19937_64 rng(7);
  const uint64_t mask = ~uint64_t(0) >> 55;
  int refined = 0;
  for (int i = 0; i < 20000; ++i) {
    const int64_t q = -342 + static_cast<int64_t>(rng() % 651);
    uint64_t w = rng() | (uint64_t(1) << 63);
    if (i % 2) w = (w >> 11) << 11;  // typical of a short decimal mantissa, normalised
    const lemire::Product got = lemire::compute_product_approx(q, w, 55);
    BigUint full = entry_value(q) * BigUint(w);
    full.shr(64);
    BigUint full_hi = full;
    full_hi.shr(64);
    const uint64_t first_hi = static_cast<uint64_t>(
        (static_cast<unsigned __int128>(w) * dec2flt::POWER_OF_FIVE_128[q + 342][0]) >> 64);
    if ((first_hi & mask) == mask) {
      ++refined;
      BigUint got_v(got.hi);
      got_v.shl(64);
      got_v = got_v + BigUint(got.lo);
      ASSERT_TRUE(got_v == full || got_v + BigUint(1) == full) << q << " " << w;
    }
    if (got.lo == ~uint64_t(0) && (got.hi & mask) == mask) continue;
    ASSERT_EQ(got.hi >> 9, full_hi.low_u64() >> 9) << q << " " << w;
  }
  EXPECT_GT(refined, 0);
}

template <class T>
uint64_t bits_of_result(const BinaryResult& r) {
  return r.f | (static_cast<uint64_t>(r.e) << RawFloat<T>::SIG_BITS);
}

TEST(Lemire, DecidedResultsMatchStrtodAndStrtof) {
  std::mt19937_64 rng(0x1e31e);
  int undecided64 = 0;
  for (int i = 0; i < 100000; ++i) {
    uint64_t w = rng();
    if (i % 3 == 0) w >>= rng() % 64;  // short mantissas too
    if (w == 0) w = 1;
    const int64_t q = -350 + static_cast<int64_t>(rng() % 670);
    const std::string text = std::to_string(w) + "e" + std::to_string(q);
    const BinaryResult r = lemire::compute_float<RawFloat<double>>(q, w);
    if (r.e < 0) {
      ++undecided64;
      continue;
    }
    ASSERT_EQ(bits_of_result<double>(r), strtod_bits(text)) << text;
  }
  // Undecided results are rare; a large count means the check is too eager.
  EXPECT_LT(undecided64, 100);
  for (int i = 0; i < 100000; ++i) {
    uint64_t w = rng() >> (rng() % 64);
    if (w == 0) w = 1;
    const int64_t q = -70 + static_cast<int64_t>(rng() % 115);
    const std::string text = std::to_string(w) + "e" + std::to_string(q);
    const BinaryResult r = lemire::compute_float<RawFloat<float>>(q, w);
    if (r.e < 0) continue;
    ASSERT_EQ(bits_of_result<float>(r), strtof_bits(text)) << text;
  }
  for (int i = 0; i < 50000; ++i) {
    uint64_t w = rng() >> (rng() % 64);
    if (w == 0) w = 1;
    const int64_t q = -30 + static_cast<int64_t>(rng() % 38);
    const std::string text = std::to_string(w) + "e" + std::to_string(q);
    const BinaryResult r = lemire::compute_float<RawFloat<dec2flt::Binary16>>(q, w);
    if (r.e < 0) continue;
    ASSERT_EQ(bits_of_result<dec2flt::Binary16>(r), reference_binary16(text)) << text;
  }
}

TEST(Lemire, LimitsAndExactHalves) {
  using F64 = RawFloat<double>;
  EXPECT_EQ(lemire::compute_float<F64>(0, 0), (BinaryResult{0, 0}));
  EXPECT_EQ(lemire::compute_float<F64>(-343, 1), (BinaryResult{0, 0}));
  EXPECT_EQ(lemire::compute_float<F64>(309, 1), (BinaryResult{0, 2047}));
  EXPECT_EQ(lemire::compute_float<F64>(308, 2), (BinaryResult{0, 2047}));
  // 2^53 + 1 is a tie between 2^53 and 2^53 + 2: the even one, 2^53.
  EXPECT_EQ(lemire::compute_float<F64>(0, 9007199254740993u), (BinaryResult{0, 1023 + 53}));
  // 5e-324 is the smallest subnormal; 2e-324 is below half of it.
  EXPECT_EQ(lemire::compute_float<F64>(-324, 5), (BinaryResult{1, 0}));
  EXPECT_EQ(lemire::compute_float<F64>(-324, 2), (BinaryResult{0, 0}));
  using F16 = RawFloat<dec2flt::Binary16>;
  EXPECT_EQ(lemire::compute_float<F16>(0, 65520), (BinaryResult{0, 31}));
  EXPECT_EQ(lemire::compute_float<F16>(0, 65519), (BinaryResult{0x3FF, 30}));
  EXPECT_EQ(lemire::compute_float<F16>(5, 1), (BinaryResult{0, 31}));
  EXPECT_EQ(lemire::compute_float<F16>(-28, 9), (BinaryResult{0, 0}));
  // Exact halves between binary16 subnormals, (2k + 1) * 2^-25 =
  // (2k + 1) * 5^25 * 10^-25: never rounded up blindly.
  const uint64_t five25 = 298023223876953125u;
  for (uint64_t odd = 1; odd * five25 / five25 == odd && odd < 62; odd += 2) {
    const BinaryResult r = lemire::compute_float<F16>(-25, odd * five25);
    const std::string text = std::to_string(odd * five25) + "e-25";
    if (r.e >= 0) EXPECT_EQ(bits_of_result<dec2flt::Binary16>(r), reference_binary16(text)) << text;
  }
}

TEST(Common, EightDigitStepsAgreeWithDigitByDigit) {
  std::mt19937_64 rng(88);
  for (int i = 0; i < 10000; ++i) {
    char s[9];
    uint32_t expected = 0;
    for (int j = 0; j < 8; ++j) {
      s[j] = static_cast<char>('0' + rng() % 10);
      expected = expected * 10 + static_cast<uint32_t>(s[j] - '0');
    }
    uint64_t w;
    std::memcpy(&w, s, 8);
    ASSERT_TRUE(dec2flt::is_8digits(w));
    ASSERT_EQ(dec2flt::parse_8digits(w), expected);
    // Any byte outside '0'..'9' in any position is seen.
    const int pos = static_cast<int>(rng() % 8);
    uint8_t bad = static_cast<uint8_t>(rng());
    if (bad >= '0' && bad <= '9') bad = static_cast<uint8_t>(bad + 10);
    s[pos] = static_cast<char>(bad);
    std::memcpy(&w, s, 8);
    ASSERT_FALSE(dec2flt::is_8digits(w)) << int(bad) << " at " << pos;
  }
}

}  // namespace
