// The format traits: binary32 to binary16 rounding (the binary16 fast path's
// last step) and the exact powers of ten.
#include "core/src/num/dec2flt/float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/num/dec2flt/reference.h"

namespace dec2flt = nolm::core::num::dec2flt;
using namespace dec2flt_test;

namespace {

// Nearest binary16 pattern to a finite non-negative x by search; binary32
// values and binary16 midpoints are exact doubles, so the comparisons are
// exact.
uint16_t nearest_binary16(double x) {
  if (x >= 65520) return 0x7C00;
  uint16_t a = 0, b = 0x7C00;
  while (b - a > 1) {
    const uint16_t mid = static_cast<uint16_t>((a + b) / 2);
    if (binary16_value(mid) <= x)
      a = mid;
    else
      b = mid;
  }
  const double hi_v = b == 0x7C00 ? 65536.0 : binary16_value(b);
  const double mid = (binary16_value(a) + hi_v) / 2;
  if (x < mid) return a;
  if (x > mid) return b;
  return (a & 1) ? b : a;
}

TEST(RawFloat, Binary32ToBinary16RoundsToNearestEven) {
  for (uint64_t bits = 0; bits < 0x100000000ull; bits += 4099) {
    const uint32_t b = static_cast<uint32_t>(bits);
    float v;
    std::memcpy(&v, &b, 4);
    const uint16_t got = dec2flt::binary16_bits_from_f32(v);
    if (std::isnan(v)) {
      ASSERT_EQ(got & 0x7E00, 0x7E00) << std::hex << b;
      continue;
    }
    const uint16_t sign = (b >> 31) ? 0x8000 : 0;
    ASSERT_EQ(got, sign | nearest_binary16(std::fabs(static_cast<double>(v)))) << std::hex << b;
  }
  // Every binary16 value and midpoint (as binary32) exactly.
  for (uint16_t h = 0; h < 0x7C00; ++h) {
    const float v = static_cast<float>(binary16_value(h));
    ASSERT_EQ(dec2flt::binary16_bits_from_f32(v), h);
    const float up = h == 0x7BFF ? 65536.0f : static_cast<float>(binary16_value(h + 1));
    const float mid = (v + up) / 2;
    ASSERT_EQ(dec2flt::binary16_bits_from_f32(mid), (h & 1) ? h + 1 : h) << h;
  }
}

TEST(RawFloat, FastPathPowersAreExact) {
  using F16 = dec2flt::RawFloat<dec2flt::Binary16>;
  for (int e = 0; e <= 4; ++e) {
    EXPECT_EQ(binary16_value(F16::POW10_BITS[e]), std::pow(10.0, e));
    EXPECT_EQ(F16::widen(F16::POW10_BITS[e]), std::pow(10.0f, static_cast<float>(e)));
  }
  for (int e = 0; e <= 22; ++e)
    EXPECT_EQ(dec2flt::RawFloat<double>::pow10_fast_path(e), std::stod("1e" + std::to_string(e)));
  for (int e = 0; e <= 10; ++e)
    EXPECT_EQ(dec2flt::RawFloat<float>::pow10_fast_path(e), std::stof("1e" + std::to_string(e)));
  // widen is exact for every finite binary16 value.
  for (uint16_t h = 0; h < 0x7C00; ++h) ASSERT_EQ(F16::widen(h), binary16_value(h)) << h;
}

}  // namespace
