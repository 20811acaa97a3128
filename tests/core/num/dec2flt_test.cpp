// Decimal text to binary16, binary32 and binary64: differential tests
// against glibc's strtod/strtof and an exact binary16 reference, the
// documented edge cases, the grammar and the error values.
#include "core/src/num/dec2flt/mod.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/num/dec2flt/reference.h"
#include "lang/prelude.h"
#include "support/string_writer.h"

namespace dec2flt = nolm::core::num::dec2flt;
using dec2flt::Binary16;
using dec2flt::FloatErrorKind;
using namespace dec2flt_test;

namespace {

nolm::Str as_str(const std::string& s) {
  return nolm::Str(s.data(), s.size());
}

// The bit pattern nolm parses, or a marker that cannot be a pattern of the
// format when the text was rejected.
uint64_t nolm_f64(const std::string& s) {
  auto r = dec2flt::from_str<double>(as_str(s));
  return r.is_ok() ? bits_of(r.value()) : ~uint64_t(0);
}
uint64_t nolm_f32(const std::string& s) {
  auto r = dec2flt::from_str<float>(as_str(s));
  return r.is_ok() ? bits_of(r.value()) : ~uint64_t(0);
}
uint64_t nolm_f16(const std::string& s) {
  auto r = dec2flt::from_str<Binary16>(as_str(s));
  return r.is_ok() ? __builtin_bit_cast(uint16_t, r.value()) : ~uint64_t(0);
}

// A random text of the grammar: an optional sign, up to `max_digits` digits
// with the point anywhere (or nowhere), and usually an exponent chosen so
// the magnitude falls in roughly 10^lo .. 10^hi.
std::string random_text(std::mt19937_64& rng, int max_digits, int lo, int hi) {
  std::string s;
  const unsigned sign = rng() % 4;
  if (sign == 0) s += '-';
  if (sign == 1) s += '+';
  const int n = 1 + static_cast<int>(rng() % static_cast<uint64_t>(max_digits));
  std::string digits;
  for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + rng() % 10);
  if (rng() % 8 == 0) digits[0] = '0';
  const int point = static_cast<int>(rng() % static_cast<uint64_t>(n + 2)) - 1;  // -1: none
  int frac = 0;
  if (point < 0) {
    s += digits;
  } else {
    s += digits.substr(0, static_cast<size_t>(point));
    s += '.';
    s += digits.substr(static_cast<size_t>(point));
    frac = n - point;
  }
  if (rng() % 5 != 0) {
    // The magnitude is about 10^(n - frac - 1 + e); aim it into [lo, hi].
    const int target = lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1));
    const int e = target - (n - frac - 1);
    s += (rng() % 2) ? 'e' : 'E';
    if (e >= 0 && rng() % 2) s += '+';
    s += std::to_string(e);
  }
  return s;
}

TEST(Dec2flt, RandomTextsMatchStrtodAndStrtof) {
  std::mt19937_64 rng(0x5eed0001);
  for (int i = 0; i < 150000; ++i) {
    const std::string s = random_text(rng, (i % 3 == 0) ? 40 : 19, -330, 310);
    ASSERT_EQ(nolm_f64(s), strtod_bits(s)) << s;
  }
  for (int i = 0; i < 150000; ++i) {
    const std::string s = random_text(rng, (i % 3 == 0) ? 30 : 12, -50, 40);
    ASSERT_EQ(nolm_f32(s), strtof_bits(s)) << s;
  }
}

TEST(Dec2flt, ShortestTextsOfRandomValuesReadBack) {
  std::mt19937_64 rng(0x5eed0002);
  char buf[64];
  for (int i = 0; i < 100000; ++i) {
    const uint64_t b = rng() & ~(uint64_t(1) << 63);
    const double v = double_from_bits(b);
    if (!std::isfinite(v)) continue;
    // Alternate the fixed and the scientific shortest forms.
    auto r = (i % 2) ? std::to_chars(buf, buf + sizeof buf, v)
                     : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string s(buf, r.ptr);
    ASSERT_EQ(nolm_f64(s), b) << s;
  }
  for (int i = 0; i < 50000; ++i) {
    const uint32_t b = static_cast<uint32_t>(rng()) & 0x7FFFFFFF;
    float v;
    std::memcpy(&v, &b, 4);
    if (!std::isfinite(v)) continue;
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::string s(buf, r.ptr);
    ASSERT_EQ(nolm_f32(s), b) << s;
  }
}

// The exact decimal expansion of the midpoint between double v and its upper
// neighbour (long double holds it exactly), with `digits` digits after the
// point in scientific form.
std::string exact_midpoint_text(double v, int digits) {
  const long double mid = (static_cast<long double>(v) + std::nextafter(v, INFINITY)) / 2;
  std::vector<char> buf(static_cast<size_t>(digits) + 32);
  std::snprintf(buf.data(), buf.size(), "%.*Le", digits, mid);
  return buf.data();
}

// Splits "d.ddddde+x" and re-creates the text with the mantissa digits changed.
struct SciText {
  std::string digits;  // without the point
  std::string exponent;
  std::string text() const { return digits.substr(0, 1) + "." + digits.substr(1) + exponent; }
};
SciText split_sci(const std::string& s) {
  const size_t e = s.find('e');
  SciText t;
  t.digits = s.substr(0, 1) + s.substr(2, e - 2);
  t.exponent = s.substr(e);
  return t;
}

TEST(Dec2flt, LongInputsAroundHalfwayPoints) {
  std::mt19937_64 rng(0x5eed0003);
  for (int i = 0; i < 600; ++i) {
    // Normal values over the whole range and subnormals.
    uint64_t b = rng() & 0x7FEFFFFFFFFFFFFFull;
    if (i % 4 == 0) b &= 0x000FFFFFFFFFFFFFull;
    const double v = double_from_bits(b);
    SciText t = split_sci(exact_midpoint_text(v, 800));
    // Exactly halfway: ties to even.
    const std::string exact = t.text();
    ASSERT_EQ(nolm_f64(exact), strtod_bits(exact)) << exact;
    // A non-zero digit far beyond the stored digits breaks the tie upwards.
    const std::string above =
        t.digits.substr(0, 1) + "." + t.digits.substr(1) + "0001" + t.exponent;
    ASSERT_EQ(nolm_f64(above), bits_of(std::nextafter(v, INFINITY))) << above;
    // Cut below the midpoint: the 20-digit prefix, then the prefix with
    // many nines (just below), each against strtod.
    const std::string cut = t.digits.substr(0, 1) + "." + t.digits.substr(1, 19) + t.exponent;
    ASSERT_EQ(nolm_f64(cut), strtod_bits(cut)) << cut;
    std::string below = t.digits;
    size_t last = below.find_last_not_of('0');
    below[last] = static_cast<char>(below[last] - 1);
    below.resize(last + 1);
    below += std::string(200, '9');
    const std::string below_text = below.substr(0, 1) + "." + below.substr(1) + t.exponent;
    ASSERT_EQ(nolm_f64(below_text), b) << below_text;
  }
}

TEST(Dec2flt, TruncatedTieRoundsUp) {
  // 1 + 2^-53 is halfway between 1 and its successor. Written out with 1000
  // digits it has 54 significant ones, so pad with zeros to past the 768th
  // digit and put a 1 at digit 1000: above the tie, so it rounds up, even
  // though the stored digits alone are an exact half.
  const std::string half =
      exact_midpoint_text(1.0, 60);  // 1.00000000000000011102230246251565404236316680908203125
  SciText t = split_sci(half);
  std::string digits = t.digits.substr(0, t.digits.find_last_not_of('0') + 1);
  digits.resize(999, '0');
  digits += '1';
  const std::string text = digits.substr(0, 1) + "." + digits.substr(1);
  ASSERT_EQ(text.size(), 1001u);
  EXPECT_EQ(nolm_f64(text), bits_of(std::nextafter(1.0, 2.0)));
  // Without the final 1 it is an exact tie: 1.0 (even).
  EXPECT_EQ(nolm_f64(text.substr(0, text.size() - 1)), bits_of(1.0));
}

TEST(Dec2flt, Binary64EdgeCases) {
  struct Case {
    const char* text;
    uint64_t bits;
  };
  const Case cases[] = {
      {"0.1", 0x3FB999999999999A},
      {"1e23", 0x44B52D02C7E14AF6},
      {"99999999999999991611392", 0x44B52D02C7E14AF6},
      {"9007199254740993", 0x4340000000000000},  // 2^53 + 1: tie to even
      {"9007199254740995", 0x4340000000000002},  // 2^53 + 3: tie to even, upwards
      {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF},
      {"2.2250738585072014e-308", 0x0010000000000000},
      {"4.9e-324", 0x0000000000000001},
      {"2.4703282292062327e-324", 0x0000000000000000},
      {"2.4703282292062328e-324", 0x0000000000000001},
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF},
      {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFF},
      {"1.7976931348623159e308", 0x7FF0000000000000},  // above the overflow threshold
      {"1e308", 0x7FE1CCF385EBC8A0},
      {"1e309", 0x7FF0000000000000},
      {"1e99999999999999", 0x7FF0000000000000},
      {"1e-400", 0x0000000000000000},
      {"-1e-400", 0x8000000000000000},
      {"-0", 0x8000000000000000},
      {"0e999999999", 0x0000000000000000},
      {"0.0e-0", 0x0000000000000000},
      {"1.", 0x3FF0000000000000},
      {".5", 0x3FE0000000000000},
      {"5e3", 0x40B3880000000000},
      {"5E+3", 0x40B3880000000000},
      {"+1.5", 0x3FF8000000000000},
      {"123e30", 0x469841E9BD604769},  // disguised fast path: 123e8 * 1e22
      {"000000000000000000000000000001e-300", 0x01A56E1FC2F8F359},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nolm_f64(c.text), c.bits) << c.text;
    EXPECT_EQ(strtod_bits(c.text), c.bits) << "table row disagrees with strtod: " << c.text;
  }
  // 30 digits take the many-digits check and land on the nearest value.
  EXPECT_EQ(nolm_f64("123456789012345678901234567890"), strtod_bits("1.2345678901234568e29"));
}

TEST(Dec2flt, ExponentsAtTheirLimits) {
  // Saturation at 65536 must not turn a huge negative exponent positive, and
  // digits that move the point balance an exponent far outside the range.
  const std::string ones(400, '1');
  const std::vector<std::string> texts = {
      "1e65535",
      "1e65536",
      "1e-65536",
      "1e18446744073709551616",
      "1e-18446744073709551616",
      "0." + std::string(400, '0') + "1e400",
      "1" + std::string(400, '0') + "e-400",
      "1" + std::string(400, '0') + "e-700",
      "0." + std::string(5000, '0') + "1e5000",
      ones + "e-700",
      ones + "e-723",
      "0." + ones + "e-300",
      "1e-342",
      "1e-343",
      "1e308",
      "1e-324",
      "2e-324",
      "3e-324",
      "1e-325",
      "9e-325",
      "2.5e-324",
      "7.4e-324",
      "1.1125369292536007e-308",
      "2.225073858507201e-308",
  };
  for (const std::string& s : texts) EXPECT_EQ(nolm_f64(s), strtod_bits(s)) << s;
  for (const std::string& s :
       {std::string("3.4028235e38"), std::string("3.4028236e38"), std::string("1.4e-45"),
        std::string("7e-46"), std::string("7.1e-46"), std::string("1e-65"), std::string("1e39"),
        std::string("1.17549435e-38"), std::string("1.1754942e-38"), "0." + ones + "e-40"})
    EXPECT_EQ(nolm_f32(s), strtof_bits(s)) << s;
}

TEST(Dec2flt, Binary32Cases) {
  EXPECT_EQ(nolm_f32("16777217"), bits_of(16777216.0f));  // 2^24 + 1: tie to even
  EXPECT_EQ(nolm_f32("0.1"), 0x3DCCCCCDu);
  EXPECT_EQ(nolm_f32("-0"), 0x80000000u);
  EXPECT_EQ(nolm_f32("1e39"), 0x7F800000u);
  EXPECT_EQ(nolm_f32("1e-46"), 0u);
}

TEST(Dec2flt, Binary32HalfwayPointsMatchStrtof) {
  // The midpoints between neighbouring binary32 values are exact doubles.
  std::mt19937_64 rng(0x5eed0004);
  char buf[256];
  for (int i = 0; i < 20000; ++i) {
    uint32_t b = static_cast<uint32_t>(rng()) & 0x7F7FFFFF;
    if (i % 4 == 0) b &= 0x007FFFFF;
    float v;
    std::memcpy(&v, &b, 4);
    const double mid = (static_cast<double>(v) + std::nextafter(v, INFINITY)) / 2;
    std::snprintf(buf, sizeof buf, "%.120e", mid);
    const std::string exact = buf;
    ASSERT_EQ(nolm_f32(exact), strtof_bits(exact)) << exact;
    SciText t = split_sci(exact);
    const std::string above = t.digits.substr(0, 1) + "." + t.digits.substr(1) + "1" + t.exponent;
    ASSERT_EQ(nolm_f32(above), bits_of(std::nextafter(v, INFINITY))) << above;
  }
}

TEST(Dec2flt, SpecialValues) {
  struct Case {
    const char* text;
    uint64_t f64;
    uint32_t f32;
    uint16_t f16;
  };
  const Case cases[] = {
      {"inf", 0x7FF0000000000000, 0x7F800000, 0x7C00},
      {"INF", 0x7FF0000000000000, 0x7F800000, 0x7C00},
      {"Infinity", 0x7FF0000000000000, 0x7F800000, 0x7C00},
      {"+iNfInItY", 0x7FF0000000000000, 0x7F800000, 0x7C00},
      {"-infinity", 0xFFF0000000000000, 0xFF800000, 0xFC00},
      {"-Inf", 0xFFF0000000000000, 0xFF800000, 0xFC00},
      {"nan", 0x7FF8000000000000, 0x7FC00000, 0x7E00},
      {"NaN", 0x7FF8000000000000, 0x7FC00000, 0x7E00},
      {"+NAN", 0x7FF8000000000000, 0x7FC00000, 0x7E00},
      {"-nan", 0xFFF8000000000000, 0xFFC00000, 0xFE00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nolm_f64(c.text), c.f64) << c.text;
    EXPECT_EQ(nolm_f32(c.text), c.f32) << c.text;
    EXPECT_EQ(nolm_f16(c.text), c.f16) << c.text;
  }
}

TEST(Dec2flt, RejectedTextsGiveTheirErrorKind) {
  struct Case {
    const char* text;
    FloatErrorKind kind;
  };
  const Case cases[] = {
      {"", FloatErrorKind::Empty},
      {"+", FloatErrorKind::Invalid},
      {"-", FloatErrorKind::Invalid},
      {"1e", FloatErrorKind::Invalid},
      {"1e+", FloatErrorKind::Invalid},
      {"1e-", FloatErrorKind::Invalid},
      {" 1", FloatErrorKind::Invalid},
      {"1 ", FloatErrorKind::Invalid},
      {".", FloatErrorKind::Invalid},
      {"e5", FloatErrorKind::Invalid},
      {".e5", FloatErrorKind::Invalid},
      {"1_0", FloatErrorKind::Invalid},
      {"0x10", FloatErrorKind::Invalid},
      {"+-1", FloatErrorKind::Invalid},
      {"--1", FloatErrorKind::Invalid},
      {"1.5.2", FloatErrorKind::Invalid},
      {"1e1.5", FloatErrorKind::Invalid},
      {"1e5e5", FloatErrorKind::Invalid},
      {"infin", FloatErrorKind::Invalid},
      {"nana", FloatErrorKind::Invalid},
      {"in", FloatErrorKind::Invalid},
      {"infinityy", FloatErrorKind::Invalid},
      {"inf1", FloatErrorKind::Invalid},
      {"nan(1)", FloatErrorKind::Invalid},
      {"-+inf", FloatErrorKind::Invalid},
      {"1,5", FloatErrorKind::Invalid},
      {"12345678x", FloatErrorKind::Invalid},
      {"1234567812345678x", FloatErrorKind::Invalid},
      {"١", FloatErrorKind::Invalid},
  };
  for (const Case& c : cases) {
    auto r64 = dec2flt::from_str<double>(nolm::Str::from_cstr(c.text));
    auto r32 = dec2flt::from_str<float>(nolm::Str::from_cstr(c.text));
    auto r16 = dec2flt::from_str<Binary16>(nolm::Str::from_cstr(c.text));
    ASSERT_TRUE(r64.is_err() && r32.is_err() && r16.is_err()) << c.text;
    EXPECT_EQ(r64.error().kind, c.kind) << c.text;
    EXPECT_EQ(r32.error().kind, c.kind) << c.text;
    EXPECT_EQ(r16.error().kind, c.kind) << c.text;
  }
  // A text of digits is read in eight-byte steps; a stray byte in any
  // position of such a step is still found.
  for (size_t pos = 0; pos < 24; ++pos) {
    std::string s(24, '7');
    s[pos] = '/';  // one below '0'
    EXPECT_TRUE(dec2flt::from_str<double>(as_str(s)).is_err()) << s;
    s[pos] = ':';  // one above '9'
    EXPECT_TRUE(dec2flt::from_str<double>(as_str(s)).is_err()) << s;
  }
}

TEST(Dec2flt, ErrorDisplayAndDebug) {
  const dec2flt::ParseFloatError empty = dec2flt::from_str<double>("").error();
  const dec2flt::ParseFloatError invalid = dec2flt::from_str<double>("x").error();
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", empty), "cannot parse float from empty string");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", invalid), "invalid float literal");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>24}]", invalid), "[   invalid float literal]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", empty), "ParseFloatError { kind: Empty }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", invalid), "ParseFloatError { kind: Invalid }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", invalid), "ParseFloatError {\n    kind: Invalid,\n}");
}

// --- binary16 -------------------------------------------------------------

TEST(Dec2flt, Binary16Cases) {
  EXPECT_EQ(nolm_f16("65520"), 0x7C00u);  // the tie above the largest value goes to infinity
  EXPECT_EQ(nolm_f16("65519"), 0x7BFFu);
  EXPECT_EQ(nolm_f16("65504"), 0x7BFFu);
  EXPECT_EQ(nolm_f16("-65520"), 0xFC00u);
  EXPECT_EQ(nolm_f16("1"), 0x3C00u);
  EXPECT_EQ(nolm_f16("0.1"), 0x2E66u);
  EXPECT_EQ(nolm_f16("2049"), 0x6800u);                    // 2^11 + 1: tie to even
  EXPECT_EQ(nolm_f16("2051"), 0x6802u);                    // 2^11 + 3: tie to even, upwards
  EXPECT_EQ(nolm_f16("5.960464477539063e-8"), 0x0001u);    // 2^-24, the smallest subnormal
  EXPECT_EQ(nolm_f16("2.98023223876953125e-8"), 0x0000u);  // 2^-25 exactly: tie to zero
  EXPECT_EQ(nolm_f16("2.9802322387695313e-8"), 0x0001u);   // just above the tie
  EXPECT_EQ(nolm_f16("6.103515625e-5"), 0x0400u);          // 2^-14, the smallest normal
  EXPECT_EQ(nolm_f16("-0"), 0x8000u);
  EXPECT_EQ(nolm_f16("1e5"), 0x7C00u);
  EXPECT_EQ(nolm_f16("1e-9"), 0x0000u);
  for (const char* s : {"65520", "65519", "0.1", "2049", "2.98023223876953125e-8", "1e5"})
    EXPECT_EQ(nolm_f16(s), reference_binary16(s)) << s;
}

// The exact decimal text of a double, with `frac` digits after the point.
std::string fixed_text(double v, int frac) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", frac, v);
  return buf;
}

TEST(Dec2flt, Binary16EveryMidpointAndItsNeighbours) {
  // For each pair of neighbours (up to 65504 and the infinity threshold): the
  // exact midpoint ties to even, a hair above rounds up, a hair below down.
  for (uint16_t lo = 0; lo < 0x7C00; ++lo) {
    const uint16_t hi = static_cast<uint16_t>(lo + 1);
    const double hi_v = hi == 0x7C00 ? 65536.0 : binary16_value(hi);
    const double mid = (binary16_value(lo) + hi_v) / 2;
    const std::string exact = fixed_text(mid, 40);  // midpoints need at most 25 fraction digits
    const uint16_t even = (lo & 1) ? hi : lo;
    ASSERT_EQ(nolm_f16(exact), even) << exact;
    ASSERT_EQ(nolm_f16(exact + "1"), hi) << exact;
    // mid - 10^-40: decrement the last digit, borrowing through zeros.
    std::string below = exact;
    size_t i = below.size() - 1;
    while (below[i] == '0' || below[i] == '.') {
      if (below[i] == '0') below[i] = '9';
      --i;
    }
    below[i] = static_cast<char>(below[i] - 1);
    ASSERT_EQ(nolm_f16(below), lo) << below;
    // The value itself, and in scientific form.
    if (lo != 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17e", binary16_value(lo));
      ASSERT_EQ(nolm_f16(buf), lo) << buf;
    }
  }
}

TEST(Dec2flt, Binary16RandomTextsMatchTheExactReference) {
  std::mt19937_64 rng(0x5eed0005);
  for (int i = 0; i < 100000; ++i) {
    const std::string s = random_text(rng, (i % 3 == 0) ? 25 : 6, -10, 6);
    ASSERT_EQ(nolm_f16(s), reference_binary16(s)) << s;
  }
}

}  // namespace
