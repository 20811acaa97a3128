// Float formatting through the format front end: Display, Debug, LowerExp
// and UpperExp of binary16/32/64 with and without precision, padding, signs,
// and exact output against glibc's printf, which is exact.
#include "core/src/fmt/float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/src/num/flt2dec/strategy/grisu.h"
#include "lang/prelude.h"

using nolm::f16;
using nolm::Str;
using nolm::u16;
using nolm::u64;
using nolm::usize;
namespace fmt = nolm::core::fmt;

namespace {

struct AppendWriter {
  std::string out;
  fmt::Result write_str(Str s) {
    out.append(s.ptr, s.len);
    return fmt::ok();
  }
};

#define FORMAT(...)                                                                \
  ([&] {                                                                           \
    AppendWriter w_;                                                               \
    fmt::Result r_ = fmt::write(fmt::as_write(w_), NOLM_FORMAT_ARGS(__VA_ARGS__)); \
    return r_.is_ok() ? w_.out : std::string("<error>");                           \
  }())

std::string printf_str(const char* format, int precision, double v) {
  int n = std::snprintf(nullptr, 0, format, precision, v);
  std::string s(static_cast<usize>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), format, precision, v);
  s.resize(static_cast<usize>(n));
  return s;
}

// printf's "%.*e" text in this library's form: "1.5e3" for "1.5e+03".
std::string exp_form(std::string s) {
  usize e = s.find('e');
  std::string mantissa = s.substr(0, e);
  int exponent = std::atoi(s.c_str() + e + 1);
  return mantissa + "e" + std::to_string(exponent);
}

}  // namespace

TEST(FloatFormat, DisplayEdgeCases) {
  EXPECT_EQ(FORMAT("{}", 1.0), "1");
  EXPECT_EQ(FORMAT("{}", 0.1), "0.1");
  EXPECT_EQ(FORMAT("{}", 1e21), "1000000000000000000000");
  EXPECT_EQ(FORMAT("{}", 1e-7), "0.0000001");
  EXPECT_EQ(FORMAT("{}", -0.0), "-0");
  EXPECT_EQ(FORMAT("{}", std::nan("")), "NaN");
  EXPECT_EQ(FORMAT("{}", -std::nan("")), "NaN");
  EXPECT_EQ(FORMAT("{}", -INFINITY), "-inf");
  EXPECT_EQ(FORMAT("{:+}", INFINITY), "+inf");
  EXPECT_EQ(FORMAT("{:+}", std::nan("")), "NaN");
  EXPECT_EQ(FORMAT("{:+}", 0.0), "+0");
  EXPECT_EQ(FORMAT("{}", 0.3), "0.3");
  EXPECT_EQ(FORMAT("{}", 0.1f), "0.1");
  EXPECT_EQ(FORMAT("{}", 16777216.0f), "16777216");
  EXPECT_EQ(FORMAT("{}", 123.456), "123.456");
  // Long zero runs on both sides of the point.
  EXPECT_EQ(FORMAT("{}", 1e300), "1" + std::string(300, '0'));
  EXPECT_EQ(FORMAT("{}", -1e-30), "-0." + std::string(29, '0') + "1");
  EXPECT_EQ(FORMAT("{}", 1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(FORMAT("{}", 5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(FORMAT("{:?}", 1e15 + 0.5), "1000000000000000.5");
  EXPECT_EQ(FORMAT("{:>12}", 1e-30).size(), 32u);
}

TEST(FloatFormat, DebugEdgeCases) {
  EXPECT_EQ(FORMAT("{:?}", 1.0), "1.0");
  EXPECT_EQ(FORMAT("{:?}", 0.1), "0.1");
  EXPECT_EQ(FORMAT("{:?}", -0.0), "-0.0");
  EXPECT_EQ(FORMAT("{:?}", 0.0), "0.0");
  EXPECT_EQ(FORMAT("{:?}", 1e16), "1e16");
  EXPECT_EQ(FORMAT("{:?}", 1e15), "1000000000000000.0");
  EXPECT_EQ(FORMAT("{:?}", 1e-4), "0.0001");
  EXPECT_EQ(FORMAT("{:?}", 9.9e-5), "9.9e-5");
  EXPECT_EQ(FORMAT("{:?}", 1.5e300), "1.5e300");
  EXPECT_EQ(FORMAT("{:?}", 5e-324), "5e-324");
  EXPECT_EQ(FORMAT("{:?}", 1.7976931348623157e308), "1.7976931348623157e308");
  EXPECT_EQ(FORMAT("{:?}", std::nan("")), "NaN");
  EXPECT_EQ(FORMAT("{:?}", -INFINITY), "-inf");
  EXPECT_EQ(FORMAT("{:?}", 1e16f), "1e16");
  EXPECT_EQ(FORMAT("{:?}", 1e-4f), "0.0001");
  EXPECT_EQ(FORMAT("{:?}", 9.9e-5f), "9.9e-5");
  EXPECT_EQ(FORMAT("{:.2?}", 1e16), "10000000000000000.00");
}

TEST(FloatFormat, ExponentialEdgeCases) {
  EXPECT_EQ(FORMAT("{:e}", 1234.5), "1.2345e3");
  EXPECT_EQ(FORMAT("{:e}", 0.00012), "1.2e-4");
  EXPECT_EQ(FORMAT("{:.2e}", 1234.5), "1.23e3");
  EXPECT_EQ(FORMAT("{:.2e}", 0.0), "0.00e0");
  EXPECT_EQ(FORMAT("{:.0e}", 0.0), "0e0");
  EXPECT_EQ(FORMAT("{:e}", 0.0), "0e0");
  EXPECT_EQ(FORMAT("{:E}", 0.0), "0E0");
  EXPECT_EQ(FORMAT("{:E}", 1e-7), "1E-7");
  EXPECT_EQ(FORMAT("{:e}", 5e-324), "5e-324");
  EXPECT_EQ(FORMAT("{:e}", 1.0), "1e0");
  EXPECT_EQ(FORMAT("{:.3E}", -1.0), "-1.000E0");
  EXPECT_EQ(FORMAT("{:e}", -INFINITY), "-inf");
  EXPECT_EQ(FORMAT("{:e}", std::nan("")), "NaN");
  EXPECT_EQ(FORMAT("{:.1e}", 9.96), "1.0e1");
  EXPECT_EQ(FORMAT("{:e}", 3e38f), "3e38");
}

TEST(FloatFormat, ExactEdgeCases) {
  EXPECT_EQ(FORMAT("{:.1}", 0.25), "0.2");
  EXPECT_EQ(FORMAT("{:.1}", 0.35), "0.3");
  EXPECT_EQ(FORMAT("{:.0}", 0.5), "0");
  EXPECT_EQ(FORMAT("{:.0}", 1.5), "2");
  EXPECT_EQ(FORMAT("{:.0}", 2.5), "2");
  EXPECT_EQ(FORMAT("{:.2}", 0.999), "1.00");
  EXPECT_EQ(FORMAT("{:.3}", 1e-10), "0.000");
  EXPECT_EQ(FORMAT("{:.1}", -0.001), "-0.0");
  EXPECT_EQ(FORMAT("{:.0}", 0.0), "0");
  EXPECT_EQ(FORMAT("{:.3}", -0.0), "-0.000");
  EXPECT_EQ(FORMAT("{:.2}", INFINITY), "inf");
  EXPECT_EQ(FORMAT("{:.2}", 1e21), "1000000000000000000000.00");
  EXPECT_EQ(FORMAT("{:.0}", 0.51), "1");
  EXPECT_EQ(FORMAT("{:.1}", 0.05), "0.1");  // 0.05 is slightly above its decimal
  EXPECT_EQ(FORMAT("{:.3}", 1.0f), "1.000");
  EXPECT_EQ(FORMAT("{:.*}", 2, 3.14159), "3.14");
}

TEST(FloatFormat, PaddingAndSigns) {
  EXPECT_EQ(FORMAT("{:08}", -1.5), "-00001.5");
  EXPECT_EQ(FORMAT("{:8}", -1.5), "    -1.5");
  EXPECT_EQ(FORMAT("{:<8}", -1.5), "-1.5    ");
  EXPECT_EQ(FORMAT("{:*^9}", 2.5), "***2.5***");
  EXPECT_EQ(FORMAT("{:+08.2}", 3.14159), "+0003.14");
  EXPECT_EQ(FORMAT("{:+}", 1.5), "+1.5");
  EXPECT_EQ(FORMAT("{:+?}", 1.0), "+1.0");
  EXPECT_EQ(FORMAT("{:010e}", -1234.5), "-01.2345e3");
  EXPECT_EQ(FORMAT("{:>10E}", 1e-7), "      1E-7");
  // zero_fill applies to the special values too: zeros after the sign.
  EXPECT_EQ(FORMAT("{:08}", -INFINITY), "-0000inf");
  EXPECT_EQ(FORMAT("{:8}", std::nan("")), "     NaN");
  EXPECT_EQ(FORMAT("{:2}", 123.25), "123.25");
  EXPECT_EQ(FORMAT("{:08?}", 0.1f), "000000.1");
}

TEST(FloatFormat, Binary16) {
  EXPECT_EQ(FORMAT("{}", f16{0x3C00}), "1");
  EXPECT_EQ(FORMAT("{:?}", f16{0x3C00}), "1.0");
  // The largest value, 65504: "655" already identifies it.
  EXPECT_EQ(FORMAT("{}", f16{0x7BFF}), "65500");
  EXPECT_EQ(FORMAT("{:?}", f16{0x7BFF}), "65500.0");
  EXPECT_EQ(FORMAT("{:.0}", f16{0x7BFF}), "65504");
  EXPECT_EQ(FORMAT("{}", f16{0x2E66}), "0.1");
  EXPECT_EQ(FORMAT("{:?}", f16{0x0001}), "6e-8");
  EXPECT_EQ(FORMAT("{:e}", f16{0x0400}), "6.104e-5");
  EXPECT_EQ(FORMAT("{:?}", f16{0x0400}), "6.104e-5");
  EXPECT_EQ(FORMAT("{:?}", f16{0x068E}), "0.0001");    // its own 1e-4
  EXPECT_EQ(FORMAT("{:?}", f16{0x068D}), "9.996e-5");  // just below
  EXPECT_EQ(FORMAT("{:?}", f16{0x8000}), "-0.0");
  EXPECT_EQ(FORMAT("{:?}", f16{0xFC00}), "-inf");
  EXPECT_EQ(FORMAT("{:?}", f16{0x7E00}), "NaN");
  EXPECT_EQ(FORMAT("{:.3}", f16{0x3555}), "0.333");
  EXPECT_EQ(FORMAT("{:.20}", f16{0x0001}), "0.00000005960464477539");
  EXPECT_EQ(FORMAT("{:.2E}", f16{0x7BFF}), "6.55E4");
  EXPECT_EQ(FORMAT("{:+06}", f16{0x3E00}), "+001.5");
}

// Exact decimal and exponential output against printf over random values
// of the whole range and precisions 0 to 40.
TEST(FloatFormat, ExactAgainstPrintf) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 4000; ++i) {
    double v = std::bit_cast<double>(rng() & 0xFFEFFFFFFFFFFFFFull);
    // Half of the values near 1 so that the decimal forms are not all
    // zeros or all integer digits.
    if (i % 2 == 0) v = std::ldexp(v, -std::ilogb(v) + static_cast<int>(rng() % 80) - 40);
    for (int p = 0; p <= 40; ++p) {
      ASSERT_EQ(FORMAT("{:.*}", p, v), printf_str("%.*f", p, v)) << std::hexfloat << v << " " << p;
      ASSERT_EQ(FORMAT("{:.*e}", p, v), exp_form(printf_str("%.*e", p, v)))
          << std::hexfloat << v << " " << p;
    }
  }
  std::mt19937 rng32(12);
  for (int i = 0; i < 4000; ++i) {
    float v = std::bit_cast<float>(static_cast<nolm::u32>(rng32()) & 0xFF7FFFFFu);
    int p = static_cast<int>(rng32() % 41);
    ASSERT_EQ(FORMAT("{:.*}", p, v), printf_str("%.*f", p, v)) << v << " " << p;
    ASSERT_EQ(FORMAT("{:.*e}", p, v), exp_form(printf_str("%.*e", p, v))) << v << " " << p;
  }
}

TEST(FloatFormat, LongExactOutput) {
  for (double v : {5e-324, 0.1, 1.0 / 3, 1.7976931348623157e308, -2.2250738585072014e-308, 1e300}) {
    for (int p : {1000, 1100, 2500, 5000}) {
      EXPECT_EQ(FORMAT("{:.*}", p, v), printf_str("%.*f", p, v)) << v << " " << p;
      EXPECT_EQ(FORMAT("{:.*e}", p, v), exp_form(printf_str("%.*e", p, v))) << v << " " << p;
    }
  }
  // The largest precision: 65536 significant digits, all of the expansion
  // and then zeros.
  for (double v : {0.1, 5e-324, 1.7976931348623157e308}) {
    std::string s = FORMAT("{:.65535e}", v);
    EXPECT_EQ(s, exp_form(printf_str("%.*e", 65535, v)));
  }
  std::string fixed = FORMAT("{:.65535}", 5e-324);
  EXPECT_EQ(fixed, printf_str("%.*f", 65535, 5e-324));
  EXPECT_EQ(FORMAT("{:.65535}", 1.5).size(), 2 + 65535u);
}

// Shortest Display output reads back, for binary64 and binary32.
TEST(FloatFormat, ShortestReadsBack) {
  std::mt19937_64 rng(13);
  for (int i = 0; i < 20000; ++i) {
    double v = std::bit_cast<double>(rng() & 0xFFEFFFFFFFFFFFFFull);
    ASSERT_EQ(std::strtod(FORMAT("{}", v).c_str(), nullptr), v);
    ASSERT_EQ(std::strtod(FORMAT("{:?}", v).c_str(), nullptr), v);
    ASSERT_EQ(std::strtod(FORMAT("{:e}", v).c_str(), nullptr), v);
    float f = std::bit_cast<float>(static_cast<nolm::u32>(rng()) & 0xFF7FFFFFu);
    ASSERT_EQ(std::strtof(FORMAT("{:?}", f).c_str(), nullptr), f);
  }
}

// Without a width the shortest and exact forms take direct paths that write
// the text in one piece; a width of 1 never pads a number but sends it
// through the general part list and padding. Both must give the same text
// for every form, sign flag and precision, over values of the whole range
// of each type (subnormals, integers, huge and tiny magnitudes).
template <class T>
void expect_direct_paths_match_padded(T v) {
#define NOLM_SAME(plain, padded, ...)                                \
  ASSERT_EQ(FORMAT(plain, __VA_ARGS__), FORMAT(padded, __VA_ARGS__)) \
      << plain << " " << FORMAT("{:?}", v)
  NOLM_SAME("{}", "{:1}", v);
  NOLM_SAME("{:+}", "{:+1}", v);
  NOLM_SAME("{:?}", "{:1?}", v);
  NOLM_SAME("{:+?}", "{:+1?}", v);
  NOLM_SAME("{:e}", "{:1e}", v);
  NOLM_SAME("{:+e}", "{:+1e}", v);
  NOLM_SAME("{:E}", "{:1E}", v);
  NOLM_SAME("{:+E}", "{:+1E}", v);
  for (usize p : {0, 1, 2, 5, 6, 16, 17, 25}) {
    NOLM_SAME("{:.*}", "{:1.*}", p, v);
    NOLM_SAME("{:+.*}", "{:+1.*}", p, v);
    NOLM_SAME("{:.*?}", "{:1.*?}", p, v);
    NOLM_SAME("{:.*e}", "{:1.*e}", p, v);
    NOLM_SAME("{:+.*E}", "{:+1.*E}", p, v);
  }
#undef NOLM_SAME
}

TEST(FloatFormat, DirectPathsMatchThePaddedPath) {
  std::mt19937_64 rng(14);
  for (double v :
       {0.0, -0.0, double(INFINITY), -double(INFINITY), std::nan(""), 5e-324, 1e-4, 1e16, 1e-300,
        1.7976931348623157e308, 1.0, 0.1, 123456789.0, 1e23, 9.999999999999999e22}) {
    expect_direct_paths_match_padded(v);
  }
  for (int i = 0; i < 20000; ++i) {
    u64 bits = rng();
    double v = std::bit_cast<double>(bits);
    // Every other value near the decimal point, where all layouts occur.
    if (i % 2 == 0 && std::isfinite(v) && v != 0)
      v = std::ldexp(v, -std::ilogb(v) + static_cast<int>(rng() % 200) - 100);
    expect_direct_paths_match_padded(v);
    expect_direct_paths_match_padded(std::bit_cast<float>(static_cast<nolm::u32>(bits >> 32)));
    expect_direct_paths_match_padded(f16{static_cast<u16>(bits)});
  }
}

// The shortest forms take their digits from the scaled-interval strategy;
// their text is that of the general part layout fed with grisu's digits
// (dragon's where grisu declines): "{}", "{:?}", "{:e}" and "{:E}", with and
// without "+", over random bit patterns and values near the decimal point.
namespace {

template <class T>
std::string general_shortest(T v, bool exponential, bool upper, usize min_frac, bool plus) {
  namespace flt2dec = nolm::core::num::flt2dec;
  using nolm::core::num::fmt::Part;
  flt2dec::decoder::Decoded d = flt2dec::decoder::decode(v);
  nolm::u8 buf[flt2dec::MAX_SIG_DIGITS];
  Part parts[6];
  flt2dec::Digits g = flt2dec::strategy::grisu::format_shortest(d.category.finite, buf, sizeof buf);
  usize n = exponential ? flt2dec::digits_to_exp_str(buf, g.len, g.exp, 0, upper, parts, 6)
                        : flt2dec::digits_to_dec_str(buf, g.len, g.exp, min_frac, parts, 4);
  nolm::core::num::fmt::Formatted out{
      flt2dec::determine_sign(plus ? flt2dec::Sign::MinusPlus : flt2dec::Sign::Minus, d), parts, n};
  AppendWriter w;
  EXPECT_TRUE(fmt::Formatter::write_formatted_parts(fmt::as_write(w), out).is_ok());
  return w.out;
}

template <class T>
void expect_general_layout(T v) {
  T a = v < 0 ? -v : v;
  bool debug_exp = a < static_cast<T>(1e-4) || a >= static_cast<T>(1e16);
  for (bool plus : {false, true}) {
    ASSERT_EQ(plus ? FORMAT("{:+}", v) : FORMAT("{}", v),
              general_shortest(v, false, false, 0, plus));
    ASSERT_EQ(plus ? FORMAT("{:+?}", v) : FORMAT("{:?}", v),
              general_shortest(v, debug_exp, false, 1, plus));
    ASSERT_EQ(plus ? FORMAT("{:+e}", v) : FORMAT("{:e}", v),
              general_shortest(v, true, false, 0, plus));
    ASSERT_EQ(plus ? FORMAT("{:+E}", v) : FORMAT("{:E}", v),
              general_shortest(v, true, true, 0, plus));
    ASSERT_EQ(plus ? FORMAT("{:+30e}", v) : FORMAT("{:30e}", v),
              std::string(30 - general_shortest(v, true, false, 0, plus).size(), ' ') +
                  general_shortest(v, true, false, 0, plus));
  }
}

}  // namespace

TEST(FloatFormat, ShortestTextIsTheGeneralLayoutOfGrisuDigits) {
  std::mt19937_64 rng(2024);
  for (int i = 0; i < 150000; ++i) {
    u64 bits = rng();
    double v = std::bit_cast<double>(bits);
    if (!std::isfinite(v) || v == 0) continue;
    if (i % 2 == 0) v = std::ldexp(v, -std::ilogb(v) + static_cast<int>(rng() % 140) - 70);
    expect_general_layout(v);
    float f = std::bit_cast<float>(static_cast<nolm::u32>(bits >> 32));
    if (std::isfinite(f) && f != 0) expect_general_layout(f);
  }
  // Also the point after every digit place of seventeen-digit values (up
  // to all sixteen before the last) and the longest runs of leading and
  // trailing zeros the direct layouts write.
  for (double v : {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e-4, 1e16, 1e23,
                   0x1.2b52b496b40e9p+50, 9007199254740993.0, -0.1, 1.2345678901234567e-25,
                   1.2345678901234567e-24, 1e39, 1.2345678901234567e40, 1.2345678901234567e41})
    expect_general_layout(v);
  for (int e = -30; e <= 45; ++e) {
    expect_general_layout(1.2345678901234567 * std::pow(10.0, e));
    expect_general_layout(-9.8765432109876543 * std::pow(10.0, e));
  }
}
