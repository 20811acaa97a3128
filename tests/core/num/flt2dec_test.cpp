// Digit generation for binary16/32/64: the decoder, the cached powers, the
// bignum, both strategies against each other and against trusted oracles
// (the standard library's shortest `to_chars`, `strtod` read-back, glibc's
// exact `%.*e`), and the layout routines.
#include "core/src/num/flt2dec/mod.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/src/num/bignum.h"
#include "core/src/num/flt2dec/decoder.h"
#include "core/src/num/flt2dec/estimator.h"
#include "core/src/num/flt2dec/strategy/dragon.h"
#include "core/src/num/flt2dec/strategy/grisu.h"
#include "core/src/num/flt2dec/strategy/interval.h"
#include "support/no_unwind.h"

using nolm::i16;
using nolm::u16;
using nolm::u32;
using nolm::u64;
using nolm::u8;
using nolm::usize;
namespace flt2dec = nolm::core::num::flt2dec;
namespace grisu = nolm::core::num::flt2dec::strategy::grisu;
namespace dragon = nolm::core::num::flt2dec::strategy::dragon;
namespace interval = nolm::core::num::flt2dec::strategy::interval;
using flt2dec::decoder::decode;
using flt2dec::decoder::FiniteParts;
using flt2dec::decoder::FloatCategory;
using nolm::core::num::bignum::Big32x40;

namespace {

struct Out {
  std::string digits;
  int exp;
  bool operator==(const Out&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Out& o) {
  return os << "0." << o.digits << "e" << o.exp;
}

template <class F>
Out shortest(F gen, const FiniteParts& d) {
  u8 buf[flt2dec::MAX_SIG_DIGITS];
  flt2dec::Digits r = gen(d, buf, sizeof buf);
  return {std::string(reinterpret_cast<char*>(buf), r.len), r.exp};
}
template <class F>
Out exact(F gen, const FiniteParts& d, usize len, i16 limit) {
  static u8 buf[flt2dec::EXACT_BUF_LEN];
  flt2dec::Digits r = gen(d, buf, len, limit);
  return {std::string(reinterpret_cast<char*>(buf), r.len), r.exp};
}

Out grisu_shortest(const FiniteParts& d) {
  return shortest(grisu::format_shortest, d);
}
Out dragon_shortest(const FiniteParts& d) {
  return shortest(dragon::format_shortest, d);
}
Out interval_shortest(const FiniteParts& d) {
  return shortest(interval::format_shortest, d);
}

// Digits and decimal exponent (0.ddd form) of the standard library's
// shortest scientific text.
template <class T>
Out std_shortest(T v) {
  char s[64];
  auto r = std::to_chars(s, s + sizeof s, v, std::chars_format::scientific);
  std::string text(s, r.ptr);
  usize e = text.find('e');
  std::string digits;
  for (usize i = 0; i < e; ++i)
    if (text[i] != '.' && text[i] != '-') digits += text[i];
  return {digits, std::atoi(text.c_str() + e + 1) + 1};
}

// Digits and decimal exponent of glibc's exact %.*e with n significant
// digits.
Out printf_exact(double v, int n) {
  static char s[8192];
  std::snprintf(s, sizeof s, "%.*e", n - 1, v);
  std::string text(s);
  usize e = text.find('e');
  std::string digits;
  for (usize i = 0; i < e; ++i)
    if (text[i] != '.' && text[i] != '-') digits += text[i];
  return {digits, std::atoi(text.c_str() + e + 1) + 1};
}

// Shortest digits equal the standard library's, except where the value is
// exactly half-way between two shortest candidates: the standard library
// picks the even one, this library the larger one.
template <class T>
::testing::AssertionResult same_as_std(const Out& g, T v) {
  Out s = std_shortest(v);
  if (g == s) return ::testing::AssertionSuccess();
  Out exact = printf_exact(static_cast<double>(v), static_cast<int>(s.digits.size()) + 40);
  std::string tie = s.digits + "5" + std::string(39, '0');
  std::string up = std::to_string(std::stoll(s.digits) + 1);
  if (g.digits.size() == s.digits.size() && g.exp == s.exp && exact.digits == tie &&
      exact.exp == s.exp && g.digits == up) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << g << " vs " << s << " exact " << exact;
}

double read_back(const Out& o) {
  std::string s = "0." + o.digits + "e" + std::to_string(o.exp);
  return std::strtod(s.c_str(), nullptr);
}

double f16_to_double(u16 bits) {
  int e = (bits >> 10) & 0x1F;
  int f = bits & 0x3FF;
  double m = e == 0 ? std::ldexp(f, -24) : std::ldexp(f | 0x400, e - 25);
  return (bits & 0x8000) ? -m : m;
}

}  // namespace

TEST(Flt2decDecoder, Categories) {
  EXPECT_EQ(decode(std::nan("")).category.kind, FloatCategory::Nan);
  EXPECT_EQ(decode(-INFINITY).category.kind, FloatCategory::Infinite);
  EXPECT_TRUE(decode(-INFINITY).negative);
  EXPECT_EQ(decode(-0.0).category.kind, FloatCategory::Zero);
  EXPECT_TRUE(decode(-0.0).negative);
  EXPECT_EQ(decode(nolm::f16{0x7C01}).category.kind, FloatCategory::Nan);
  EXPECT_EQ(decode(nolm::f16{0xFC00}).category.kind, FloatCategory::Infinite);

  // Smallest subnormal: mant 2, exp -1075.
  FiniteParts sub = decode(5e-324).category.finite;
  EXPECT_EQ(sub.mant, 2u);
  EXPECT_EQ(sub.minus, 1u);
  EXPECT_EQ(sub.plus, 1u);
  EXPECT_EQ(sub.exp, -1075);
  EXPECT_FALSE(sub.inclusive);
  // 1.0 is the bottom of its binade: the lower neighbour is twice as close.
  FiniteParts one = decode(1.0).category.finite;
  EXPECT_EQ(one.mant, u64{1} << 54);
  EXPECT_EQ(one.minus, 1u);
  EXPECT_EQ(one.plus, 2u);
  EXPECT_EQ(one.exp, -54);
  EXPECT_TRUE(one.inclusive);
  FiniteParts onef = decode(1.5f).category.finite;
  EXPECT_EQ(onef.mant, u64{3} << 23);
  EXPECT_EQ(onef.exp, -24);
  // binary16 1.0 = 0x3C00 and the smallest subnormal 0x0001.
  FiniteParts h = decode(nolm::f16{0x3C00}).category.finite;
  EXPECT_EQ(h.mant, u64{1} << 12);
  EXPECT_EQ(h.exp, -12);
  FiniteParts hs = decode(nolm::f16{0x0001}).category.finite;
  EXPECT_EQ(hs.mant, 2u);
  EXPECT_EQ(hs.exp, -25);
}

TEST(Flt2decCachedPow10, ExampleRowsAndRule) {
  // The table the library exports is the one its generator computes when
  // compiling; the rows are checked on the computed table at compile time.
  static constexpr grisu::CachedPow10Table kComputed = grisu::detail::make_cached_pow10();
  for (usize i = 0; i < grisu::CACHED_POW10_LEN; ++i) {
    EXPECT_EQ(grisu::CACHED_POW10[i].f, kComputed[i].f);
    EXPECT_EQ(grisu::CACHED_POW10[i].e, kComputed[i].e);
    EXPECT_EQ(grisu::CACHED_POW10[i].k, kComputed[i].k);
  }
  static_assert(kComputed[0].k == -308 && kComputed[0].e == -1087 &&
                kComputed[0].f == 0xE61ACF033D1A45DFull);
  static_assert(kComputed[40].k == 12 && kComputed[40].e == -24 &&
                kComputed[40].f == 0xE8D4A51000000000ull);
  static_assert(kComputed[80].k == 332 && kComputed[80].e == 1039 &&
                kComputed[80].f == 0xEB96BF6EBADF77D9ull);
  for (usize i = 0; i < grisu::CACHED_POW10_LEN; ++i) {
    const grisu::CachedPow10Entry& c = grisu::CACHED_POW10[i];
    EXPECT_EQ(c.k, -308 + 8 * static_cast<int>(i));
    EXPECT_NE(c.f >> 63, 0u);
    // f * 2^e against 10^k in long double (64-bit significand): equal to
    // within one unit of f.
    long double want = std::pow(10.0L, c.k);
    long double got = std::ldexp(static_cast<long double>(c.f), c.e);
    EXPECT_LE(std::fabs(got - want) / want, 0x1p-62L) << "k = " << c.k;
  }
}

TEST(Flt2decBignum, Operations) {
  Big32x40 a = Big32x40::from_u64(0xFFFFFFFFFFFFFFFFull);
  a.add_small(1);
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(a.bit_length(), 65u);
  EXPECT_TRUE(a.get_bit(64));
  EXPECT_FALSE(a.get_bit(63));
  a.sub(Big32x40::from_small(1));
  EXPECT_EQ(a, Big32x40::from_u64(0xFFFFFFFFFFFFFFFFull));

  // 10^40 two ways: mul_pow10 and repeated mul_small; then back down by
  // div_rem_small.
  Big32x40 p = Big32x40::from_small(1);
  dragon::mul_pow10(p, 40);
  Big32x40 q = Big32x40::from_small(1);
  for (int i = 0; i < 40; ++i) q.mul_small(10);
  EXPECT_EQ(p, q);
  for (int n : {1, 7, 8, 9, 16, 31, 100, 255, 300, 340}) {
    Big32x40 x = Big32x40::from_small(3);
    dragon::mul_pow10(x, static_cast<usize>(n));
    Big32x40 y = Big32x40::from_small(3);
    for (int i = 0; i < n; ++i) y.mul_small(10);
    EXPECT_EQ(x, y) << n;
  }
  for (int i = 0; i < 39; ++i) EXPECT_EQ(q.div_rem_small(10), 0u);
  EXPECT_EQ(q, Big32x40::from_small(10));
  EXPECT_EQ(q.div_rem_small(3), 1u);

  Big32x40 m = Big32x40::from_u64(0x123456789ull);
  Big32x40 n2 = m;
  n2.mul_digits(m.base, m.size);  // squared
  Big32x40 s = Big32x40::from_u64(0x123456789ull);
  s.mul_small(0x23456789u);
  Big32x40 t = Big32x40::from_u64(0x123456789ull);
  t.mul_pow2(32);
  s.add(t);  // m * (2^32 + 0x23456789) = m * 0x123456789
  EXPECT_EQ(n2, s);
  EXPECT_LT(m, n2);
  EXPECT_TRUE(Big32x40::from_small(0).is_zero());
  Big32x40 big = Big32x40::from_small(1);
  big.mul_pow5(500);
  Big32x40 big2 = Big32x40::from_small(1);
  for (int i = 0; i < 500; ++i) big2.mul_small(5);
  EXPECT_EQ(big, big2);
}

TEST(Flt2decBignumDeathTest, Assertions) {
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                Big32x40 a = Big32x40::from_small(1);
                a.sub(Big32x40::from_small(2));
              }),
              testing::KilledBySignal(SIGABRT), "assertion failed: noborrow");
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                Big32x40 a = Big32x40::from_small(1);
                a.mul_pow2(40 * 32);
              }),
              testing::KilledBySignal(SIGABRT), "assertion failed: digits < 40");
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                Big32x40 a = Big32x40::from_small(1);
                a.div_rem_small(0);
              }),
              testing::KilledBySignal(SIGABRT), "assertion failed: other > 0");
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                u8 buf[4];
                grisu::format_shortest(decode(1.0).category.finite, buf, sizeof buf);
              }),
              testing::KilledBySignal(SIGABRT),
              "assertion failed: buf.len\\(\\) >= MAX_SIG_DIGITS");
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                (void)grisu::Fp{1, 0}.normalize_to(1);
              }),
              testing::KilledBySignal(SIGABRT), "assertion failed: edelta >= 0");
}

TEST(Flt2decLayoutDeathTest, Assertions) {
  nolm::core::num::fmt::Part parts[6];
  EXPECT_EXIT(nolm_test::without_unwinding([&] {
                flt2dec::digits_to_dec_str(reinterpret_cast<const u8*>("01"), 2, 1, 0, parts, 4);
              }),
              testing::KilledBySignal(SIGABRT), "assertion failed: buf\\[0\\] > b'0'");
  EXPECT_EXIT(nolm_test::without_unwinding([&] {
                flt2dec::digits_to_exp_str(reinterpret_cast<const u8*>("1"), 0, 1, 0, false, parts,
                                           6);
              }),
              testing::KilledBySignal(SIGABRT), "assertion failed: !buf.is_empty\\(\\)");
  EXPECT_EXIT(nolm_test::without_unwinding([&] {
                flt2dec::digits_to_exp_str(reinterpret_cast<const u8*>("1"), 1, 1, 0, false, parts,
                                           5);
              }),
              testing::KilledBySignal(SIGABRT), "assertion failed: parts.len\\(\\) >= 6");
}

TEST(Flt2decEstimator, NeverTooLargeAtMostOneSmall) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    double v = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull);
    if (v == 0) continue;
    FiniteParts d = decode(v).category.finite;
    int k = flt2dec::estimator::estimate_scaling_factor(d.mant, d.exp);
    // The true k has 10^(k-1) < v <= 10^k; the estimate is k or k - 1.
    Out o = printf_exact(v, 40);
    int truth = o.exp;  // digit position of the leading digit
    EXPECT_TRUE(k == truth || k == truth - 1) << v << " " << k << " " << truth;
  }
}

// Shortest digits: equal to the standard library's (same length, and the
// same closest candidate), read back to the same value, grisu and dragon
// agree. Random bit patterns over the whole finite range.
TEST(Flt2decShortest, Binary64AgainstToChars) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 1000000; ++i) {
    u64 bits = rng() & 0x7FFFFFFFFFFFFFFFull;
    double v = std::bit_cast<double>(bits);
    if (!std::isfinite(v) || v == 0) continue;
    Out g = grisu_shortest(decode(v).category.finite);
    ASSERT_TRUE(same_as_std(g, v)) << std::hexfloat << v;
    ASSERT_EQ(read_back(g), v);
  }
}

TEST(Flt2decShortest, Binary32AgainstToChars) {
  std::mt19937 rng(2);
  for (int i = 0; i < 1000000; ++i) {
    u32 bits = rng() & 0x7FFFFFFFu;
    float v = std::bit_cast<float>(bits);
    if (!std::isfinite(v) || v == 0) continue;
    Out g = grisu_shortest(decode(v).category.finite);
    ASSERT_TRUE(same_as_std(g, v)) << std::hexfloat << v;
    std::string s = "0." + g.digits + "e" + std::to_string(g.exp);
    ASSERT_EQ(std::strtof(s.c_str(), nullptr), v);
  }
}

TEST(Flt2decShortest, GrisuAgreesWithDragon) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) {
    double v = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull);
    if (v == 0) continue;
    FiniteParts d = decode(v).category.finite;
    ASSERT_EQ(grisu_shortest(d), dragon_shortest(d)) << std::hexfloat << v;
  }
  // Ties between two shortest candidates go to the larger one.
  EXPECT_EQ(grisu_shortest(decode(0x1.2b52b496b40e9p+50).category.finite),
            (Out{"13164367751946823", 16}));
  EXPECT_EQ(dragon_shortest(decode(0x1.2b52b496b40e9p+50).category.finite),
            (Out{"13164367751946823", 16}));
  // Values where grisu must decline and dragon decides (powers of two,
  // extremes of the range).
  for (double v : {5e-324, 1e-323, 2.2250738585072014e-308, 1.7976931348623157e308, 1.0, 0.3,
                   9007199254740992.0, 1e23, 5.0e-324 * 3}) {
    FiniteParts d = decode(v).category.finite;
    EXPECT_EQ(grisu_shortest(d), dragon_shortest(d)) << v;
  }
}

// Every binary16 value: the digits lie inside the rounding interval (checked
// against the exact midpoints, which doubles hold), no shorter digit string
// does, and grisu agrees with dragon.
TEST(Flt2decShortest, AllBinary16) {
  int checked = 0;
  for (u32 bits = 1; bits < 0x7C00; ++bits) {
    FiniteParts d = decode(nolm::f16{static_cast<u16>(bits)}).category.finite;
    Out g = grisu_shortest(d);
    ASSERT_EQ(g, dragon_shortest(d)) << bits;
    double x = f16_to_double(static_cast<u16>(bits));
    double lo = std::ldexp(static_cast<double>(d.mant - d.minus), d.exp);
    double hi = std::ldexp(static_cast<double>(d.mant + d.plus), d.exp);
    auto inside = [&](double y) { return d.inclusive ? lo <= y && y <= hi : lo < y && y < hi; };
    ASSERT_TRUE(inside(read_back(g))) << bits << " " << g;
    if (g.digits.size() > 1) {
      // The two candidates with one digit fewer around x: x truncated to
      // n - 1 digits and one unit above.
      usize n = g.digits.size() - 1;
      char s[128];
      std::snprintf(s, sizeof s, "%.60e", x);  // exact
      std::string text(s);
      int e10 = std::atoi(text.c_str() + text.find('e') + 1);
      std::string all = text.substr(0, 1) + text.substr(2, text.find('e') - 2);
      double floor_c =
          std::strtod((all.substr(0, n) + "e" + std::to_string(e10 - int(n) + 1)).c_str(), nullptr);
      double ceil_c = std::strtod((std::to_string(std::stoll(all.substr(0, n)) + 1) + "e" +
                                   std::to_string(e10 - int(n) + 1))
                                      .c_str(),
                                  nullptr);
      ASSERT_FALSE(inside(floor_c)) << bits << " " << g;
      ASSERT_FALSE(inside(ceil_c)) << bits << " " << g;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 0x7C00 - 1);
}

// Exact digits against glibc's exact printf, for both strategies: n
// significant digits (no position limit).
TEST(Flt2decExact, AgainstPrintf) {
  std::mt19937_64 rng(4);
  for (int i = 0; i < 20000; ++i) {
    double v = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull);
    if (v == 0) continue;
    FiniteParts d = decode(v).category.finite;
    int n = 1 + static_cast<int>(rng() % 40);
    Out want = printf_exact(v, n);
    ASSERT_EQ(exact(grisu::format_exact, d, n, INT16_MIN), want) << std::hexfloat << v << " " << n;
    ASSERT_EQ(exact(dragon::format_exact, d, n, INT16_MIN), want) << std::hexfloat << v << " " << n;
  }
  // With a position limit (the decimal forms): both strategies agree with
  // each other and with printf's %.*f digits.
  for (int i = 0; i < 20000; ++i) {
    double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 100);
    if (v == 0) continue;
    FiniteParts d = decode(v).category.finite;
    i16 limit = static_cast<i16>(-static_cast<int>(rng() % 30));
    Out g = exact(grisu::format_exact, d, flt2dec::EXACT_BUF_LEN, limit);
    ASSERT_EQ(g, exact(dragon::format_exact, d, flt2dec::EXACT_BUF_LEN, limit))
        << std::hexfloat << v << " " << limit;
    if (g.exp > limit) {
      char s[2048];
      std::snprintf(s, sizeof s, "%.*f", -limit, v);
      std::string want;
      for (char* p = s; *p; ++p)
        if (*p != '.') want += *p;
      want.erase(0, want.find_first_not_of('0'));
      ASSERT_EQ(g.digits, want) << std::hexfloat << v << " " << limit;
    }
  }
  // Long expansions, up to every digit of the smallest subnormal.
  for (double v : {5e-324, 0.1, 1.0 / 3, 1.7976931348623157e308, 2.2250738585072014e-308}) {
    FiniteParts d = decode(v).category.finite;
    for (int n : {767, 1000, 1024}) {
      EXPECT_EQ(exact(grisu::format_exact, d, n, INT16_MIN), printf_exact(v, n)) << v << " " << n;
    }
  }
}

TEST(Flt2decExact, PositionLimitAndTies) {
  FiniteParts d = decode(0.5).category.finite;
  // 0.5 at the units position: no digit, half rounds down to nothing.
  Out r = exact(grisu::format_exact, d, 10, 0);
  EXPECT_EQ(r.digits, "");
  EXPECT_LE(r.exp, 0);
  // 0.75 rounds up to a single "1" one position higher.
  r = exact(grisu::format_exact, decode(0.75).category.finite, 10, 0);
  EXPECT_EQ(r, (Out{"1", 1}));
  // 2.5 to units: tie to even gives 2; 3.5 gives 4; 9.5 gives 10.
  EXPECT_EQ(exact(grisu::format_exact, decode(2.5).category.finite, 10, 0), (Out{"2", 1}));
  EXPECT_EQ(exact(grisu::format_exact, decode(3.5).category.finite, 10, 0), (Out{"4", 1}));
  EXPECT_EQ(exact(grisu::format_exact, decode(9.5).category.finite, 10, 0), (Out{"10", 2}));
  EXPECT_EQ(exact(dragon::format_exact, decode(9.5).category.finite, 10, 0), (Out{"10", 2}));
  // 0.999 to two fraction digits carries through the nines.
  EXPECT_EQ(exact(grisu::format_exact, decode(0.999).category.finite, 10, -2), (Out{"100", 1}));
  // An exact value ends with zeros instead of rounding.
  EXPECT_EQ(exact(dragon::format_exact, decode(0.25).category.finite, 5, INT16_MIN),
            (Out{"25000", 0}));
}

TEST(Flt2decLayout, DecimalAndExponential) {
  using nolm::core::num::fmt::Formatted;
  using nolm::core::num::fmt::Part;
  auto render = [](const Part* parts, usize n) {
    Formatted f{nolm::Str(), parts, n};
    std::string s(f.len(), '?');
    f.write(reinterpret_cast<u8*>(s.data()), s.size());
    return s;
  };
  const u8* digits = reinterpret_cast<const u8*>("1234");
  Part parts[6];
  struct DecCase {
    i16 exp;
    usize frac;
    const char* want;
  } dec_cases[] = {
      {-2, 0, "0.001234"}, {0, 6, "0.123400"}, {2, 0, "12.34"},     {2, 3, "12.340"},
      {4, 0, "1234"},      {6, 0, "123400"},   {6, 2, "123400.00"},
  };
  for (const DecCase& c : dec_cases) {
    usize n = flt2dec::digits_to_dec_str(digits, 4, c.exp, c.frac, parts, 4);
    EXPECT_EQ(render(parts, n), c.want) << c.exp << " " << c.frac;
  }
  struct ExpCase {
    usize len;
    i16 exp;
    usize min;
    bool upper;
    const char* want;
  } exp_cases[] = {
      {4, 4, 0, false, "1.234e3"},         {1, 1, 0, false, "1e0"},
      {1, 1, 3, true, "1.00E0"},           {4, -3, 6, false, "1.23400e-4"},
      {2, -32767, 0, false, "1.2e-32768"},
  };
  for (const ExpCase& c : exp_cases) {
    usize n = flt2dec::digits_to_exp_str(digits, c.len, c.exp, c.min, c.upper, parts, 6);
    EXPECT_EQ(render(parts, n), c.want);
  }
}

// The scaled-interval strategy's constants over every decoded exponent of
// binary64 (which include those of binary32 and binary16), in exact big
// integers: k = floor(log10 W) for the width W = 2 * 2^e or 3 * 2^e, the
// table entry for 10^-k rounded up by less than one, and the shift that
// brings the scaled ends into place stays within 1..5.
TEST(Flt2decInterval, ConstantsOverEveryExponent) {
  for (int k = interval::K_MIN; k <= interval::K_MAX; ++k) {
    const interval::Pow10Entry& g = interval::POW10[static_cast<usize>(k - interval::K_MIN)];
    ASSERT_EQ(g.hi >> 63, 1u) << k;
    int r = 127 + interval::ceil_log2_pow10(k);
    // g - 1 < 10^-k * 2^r <= g, multiplied out so that both sides are
    // integers: (g - 1) * A < B <= g * A with A = 10^k or 2^-r and B = 2^r
    // or 10^-k.
    Big32x40 g_big = Big32x40::from_u64(g.hi);
    g_big.mul_pow2(64);
    g_big.add(Big32x40::from_u64(g.lo));
    Big32x40 below = g_big;
    below.sub(Big32x40::from_small(1));
    Big32x40 above = g_big, target = Big32x40::from_small(1);
    if (k >= 0) {
      dragon::mul_pow10(above, static_cast<usize>(k));
      dragon::mul_pow10(below, static_cast<usize>(k));
      target.mul_pow2(static_cast<usize>(r));
    } else {
      dragon::mul_pow10(target, static_cast<usize>(-k));
      if (r >= 0) {
        target.mul_pow2(static_cast<usize>(r));
      } else {
        above.mul_pow2(static_cast<usize>(-r));
        below.mul_pow2(static_cast<usize>(-r));
      }
    }
    ASSERT_TRUE(below < target && target <= above) << k;
    // Exact exactly for -55 <= k <= 0.
    EXPECT_EQ(target == above, k >= interval::EXACT_K_MIN && k <= 0) << k;
  }
  for (int e = -1076; e <= 970; ++e) {
    for (bool three : {false, true}) {
      int k = interval::k_of_width(e, three);
      ASSERT_TRUE(k >= interval::K_MIN && k <= interval::K_MAX) << e;
      // 10^k <= W < 10^(k+1) for W = w * 2^e, w = 2 or 3; all three
      // multiplied by 10^max(-k, 0) * 2^max(-e, 0) to make them integers.
      Big32x40 low = Big32x40::from_small(1), width = Big32x40::from_small(three ? 3 : 2);
      if (k > 0) dragon::mul_pow10(low, static_cast<usize>(k));
      if (k < 0) dragon::mul_pow10(width, static_cast<usize>(-k));
      if (e < 0) low.mul_pow2(static_cast<usize>(-e));
      if (e > 0) width.mul_pow2(static_cast<usize>(e));
      Big32x40 high = low;
      high.mul_small(10);
      ASSERT_TRUE(low <= width && width < high) << e << " " << three;
      int h = e + 3 - interval::ceil_log2_pow10(k);
      ASSERT_TRUE(h >= 1 && h <= 5) << e << " " << three;
      // Where k > 0, four times a scaled integer x * 2^e / 10^k is a
      // multiple of 5^-k: 2^k divides 2^(e + 2).
      if (k > 0) ASSERT_GE(e + 2, k) << e << " " << three;
    }
  }
}

// The scaled-interval strategy gives the digits of grisu with its dragon
// fallback, byte for byte, and (up to the tie rule) the standard library's:
// random bit patterns over the whole range, every binary16, random
// binary32, and the shapes where the arithmetic is closest to its limits.
TEST(Flt2decInterval, SameDigitsAsGrisuAndDragon) {
  auto check = [](const FiniteParts& d) {
    Out i = interval_shortest(d);
    Out g = grisu_shortest(d);
    if (i == g) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << i << " vs " << g << " (mant " << d.mant << " exp " << d.exp << ")";
  };
  std::mt19937_64 rng(24);
  for (int i = 0; i < 3000000; ++i) {
    double v = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull);
    if (v == 0) continue;
    ASSERT_TRUE(check(decode(v).category.finite)) << std::hexfloat << v;
    if (i % 8 == 0) {
      Out o = interval_shortest(decode(v).category.finite);
      ASSERT_TRUE(same_as_std(o, v)) << std::hexfloat << v;
    }
  }
  for (u32 bits = 1; bits < 0x7C00; ++bits)
    ASSERT_TRUE(check(decode(nolm::f16{static_cast<u16>(bits)}).category.finite)) << bits;
  for (int i = 0; i < 1000000; ++i) {
    float v = std::bit_cast<float>(static_cast<u32>(rng()) & 0x7F7FFFFFu);
    if (v == 0) continue;
    ASSERT_TRUE(check(decode(v).category.finite)) << std::hexfloat << v;
  }
  std::vector<double> edge = {5e-324,
                              1e-323,
                              2.2250738585072014e-308,
                              2.2250738585072009e-308,
                              1.7976931348623157e308,
                              1.0,
                              0.1,
                              0.3,
                              1e23,
                              9.999999999999999e22,
                              0x1.2b52b496b40e9p+50,
                              9007199254740993.0,
                              123456789012345678.0};
  // Every power of two and its neighbours (the narrower lower gap at the
  // bottom of each binade); powers of ten and their neighbours; the
  // neighbourhood of 2^53; the first subnormals.
  for (int e = -1074; e <= 1023; ++e) edge.push_back(std::ldexp(1.0, e));
  for (int e = -323; e <= 308; ++e)
    edge.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  for (u64 b = std::bit_cast<u64>(0x1p53) - 256; b <= std::bit_cast<u64>(0x1p53) + 256; ++b)
    edge.push_back(std::bit_cast<double>(b));
  for (u64 f = 1; f < 2000; ++f) edge.push_back(std::bit_cast<double>(f));
  for (u64 f = 0x000FFFFFFFFFFF00ull; f <= 0x0010000000000100ull; ++f)
    edge.push_back(std::bit_cast<double>(f));
  // Integers whose interval ends fall on a multiple of ten (the ends at
  // 4c - 2 and 8c - 4, inclusive for even c): exact ends at k = 0.
  for (int i = 0; i < 20000; ++i) {
    u64 c = (u64{1} << 52) + (rng() % (u64{1} << 52));
    c = c - c % 10 + 8;
    if (c >= (u64{1} << 53)) continue;
    edge.push_back(std::ldexp(static_cast<double>(c), 2));
    edge.push_back(std::ldexp(static_cast<double>(c), 3));
    edge.push_back(std::ldexp(static_cast<double>(c | 1), 2));
  }
  // Values with few significant digits over the whole range, where the
  // scaled value or an end is an integer.
  for (int i = 0; i < 200000; ++i) {
    std::string t =
        std::to_string(rng() % 100000) + "e" + std::to_string(static_cast<int>(rng() % 640) - 330);
    edge.push_back(std::strtod(t.c_str(), nullptr));
  }
  for (double v : edge) {
    if (!std::isfinite(v) || v == 0) continue;
    for (double x : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) {
      if (!std::isfinite(x) || x == 0) continue;
      ASSERT_TRUE(check(decode(x).category.finite)) << std::hexfloat << x;
      ASSERT_TRUE(same_as_std(interval_shortest(decode(x).category.finite), x))
          << std::hexfloat << x;
    }
  }
  // Where grisu declines, the result is dragon's.
  int declined = 0;
  for (int i = 0; declined < 2000 && i < 10000000; ++i) {
    double v = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull);
    if (v == 0) continue;
    FiniteParts d = decode(v).category.finite;
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    if (grisu::format_shortest_opt(d, buf, sizeof buf).is_some()) continue;
    ++declined;
    ASSERT_EQ(interval_shortest(d), dragon_shortest(d)) << std::hexfloat << v;
  }
  EXPECT_EQ(declined, 2000);
}

// Inputs outside the decoder's shapes go to grisu, which checks them.
TEST(Flt2decIntervalDeathTest, OtherShapesGoToGrisu) {
  u8 buf[flt2dec::MAX_SIG_DIGITS];
  EXPECT_TRUE(interval::format_shortest_opt({100, 3, 3, 0, true}, buf, sizeof buf).is_none());
  EXPECT_TRUE(interval::format_shortest_opt({0, 1, 1, 0, true}, buf, sizeof buf).is_none());
  EXPECT_TRUE(interval::format_shortest_opt({100, 1, 1, 0, true}, buf, 5).is_none());
  EXPECT_EQ(interval_shortest({100, 3, 3, 0, true}), grisu_shortest({100, 3, 3, 0, true}));
  EXPECT_EXIT(nolm_test::without_unwinding([&] {
                interval::format_shortest({0, 1, 1, 0, true}, buf, sizeof buf);
              }),
              testing::KilledBySignal(SIGABRT), "assertion failed: d.mant > 0");
}
