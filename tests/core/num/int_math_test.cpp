// Integer square roots and logarithms, checked conversions and the
// arithmetic that panics on overflow.
#include "core/src/num/int_math.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>

#include "core/src/num/int_convert.h"
#include "lang/prelude.h"
#include "support/no_unwind.h"

namespace num = nolm::core::num;
using nolm::i128;
using nolm::u128;
using nolm::u64;

namespace {

// r is floor(sqrt(n)) exactly when r^2 <= n < (r + 1)^2, checked without
// overflow by dividing.
bool is_floor_sqrt(u128 n, u128 r) {
  u128 next = r + 1;
  // Dividing avoids forming r * r, which could overflow. With floor division, r <= n / r holds
  // exactly when r * r <= n. For n = 8 and r = 2, 2 <= 4 and 3 > 8 / 3 = 2, so 2 is accepted; for
  // n = 9, 3 > 9 / 3 fails. The r == 0 test keeps zero from being a divisor.
  return (r == 0 || r <= n / r) && next > n / next;
}

TEST(IntSqrt, IsTheFloorOfTheRootForRandomAndBoundaryValues) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // The random shift spreads inputs over all bit lengths; unshifted, half of them would have the
    // top bit set and small values would hardly occur. The count stays below the width, as C++
    // requires.
    u64 a = rng() >> (rng() % 64);
    u128 b = ((static_cast<u128>(rng()) << 64) | rng()) >> (rng() % 128);
    ASSERT_TRUE(is_floor_sqrt(a, num::isqrt(a))) << a;
    ASSERT_TRUE(is_floor_sqrt(b, num::isqrt(b)));
  }
  // The last root is the largest whose r * r + 2 * r still fits: for 4294967295 that sum is
  // exactly UINT64_MAX.
  for (u64 r : {u64(1), u64(2), u64(3), u64(65535), u64(4294967295u)}) {
    EXPECT_EQ(num::isqrt(r * r), r);
    EXPECT_EQ(num::isqrt(r * r - 1), r - 1);
    EXPECT_EQ(num::isqrt(r * r + 2 * r), r);  // (r + 1)^2 - 1
  }
  EXPECT_EQ(num::isqrt(UINT64_MAX), 4294967295u);
  EXPECT_EQ(num::isqrt(~u128(0)), u128(UINT64_MAX));
  EXPECT_EQ(num::isqrt(nolm::u8(255)), 15);
  EXPECT_EQ(num::isqrt(nolm::i8(127)), 11);
  EXPECT_EQ(num::isqrt(INT64_MAX), 3037000499);
  EXPECT_EQ(num::isqrt(0), 0);
  EXPECT_TRUE(num::checked_isqrt(-1).is_none());
  EXPECT_EQ(num::checked_isqrt(i128(1) << 100).unwrap(), i128(1) << 50);
}

TEST(IntLog, IsTheFloorOfTheLogarithm) {
  EXPECT_EQ(num::ilog2(1), 0u);
  EXPECT_EQ(num::ilog2(nolm::u8(255)), 7u);
  EXPECT_EQ(num::ilog2(INT64_MAX), 62u);
  EXPECT_EQ(num::ilog2(~u128(0)), 127u);
  u128 p = 1;
  // The last power checked is 10^38, the largest that fits in u128. The final p *= 10 wraps, which
  // is defined for unsigned types, and its result is not used.
  for (unsigned k = 0; k <= 38; ++k, p *= 10) {
    EXPECT_EQ(num::ilog10(p), k);
    // At p = 1 the argument would be 0, which has no logarithm, and k - 1 would wrap.
    if (p > 1) EXPECT_EQ(num::ilog10(p - 1), k - 1);
  }
  EXPECT_EQ(num::ilog10(~u128(0)), 38u);
  EXPECT_EQ(num::ilog10(nolm::i8(99)), 1u);
  EXPECT_TRUE(num::checked_ilog10(0).is_none());
  EXPECT_TRUE(num::checked_ilog2(-4).is_none());
  EXPECT_EQ(num::checked_ilog2(u64(1) << 40).unwrap(), 40u);
}

TEST(TryFromInt, ConvertsExactlyTheValuesInRange) {
  EXPECT_EQ(num::try_from<nolm::u8>(255).unwrap(), 255);
  EXPECT_TRUE(num::try_from<nolm::u8>(256).is_err());
  // The sign has to be examined: the low eight bits of -1 are 255, which would fit.
  EXPECT_TRUE(num::try_from<nolm::u8>(-1).is_err());
  EXPECT_EQ(num::try_from<nolm::i8>(-128).unwrap(), -128);
  EXPECT_TRUE(num::try_from<nolm::i8>(-129).is_err());
  EXPECT_TRUE(num::try_from<nolm::i64>(UINT64_MAX).is_err());
  EXPECT_EQ(num::try_from<nolm::u64>(INT64_MAX).unwrap(), u64(INT64_MAX));
  EXPECT_TRUE(num::try_from<nolm::u128>(i128(-1)).is_err());
  EXPECT_TRUE(num::try_from<i128>(~u128(0)).is_err());
  EXPECT_EQ(num::try_from<i128>(~u128(0) >> 1).unwrap(), num::IntLimits<i128>::max);
  EXPECT_EQ(num::try_from<nolm::i16>(num::IntLimits<i128>::min + 0).is_err(), true);
  EXPECT_EQ(num::IntLimits<nolm::i32>::min, INT32_MIN);
  EXPECT_EQ(num::IntLimits<nolm::u16>::max, 65535);
}

TEST(StrictArithmetic, ReturnsTheResultWhenItFits) {
  EXPECT_EQ(num::strict_add(nolm::i8(100), nolm::i8(27)), 127);
  EXPECT_EQ(num::strict_sub(nolm::u8(5), nolm::u8(5)), 0);
  EXPECT_EQ(num::strict_mul(i128(1) << 62, i128(2)), i128(1) << 63);
  EXPECT_EQ(num::strict_div(INT32_MIN, 1), INT32_MIN);
  // Division truncates toward zero, so -7 / 3 is -2 and the remainder -1 takes the sign of the
  // dividend.
  EXPECT_EQ(num::strict_rem(-7, 3), -1);
  EXPECT_EQ(num::strict_neg(INT32_MAX), -INT32_MAX);
  EXPECT_EQ(num::strict_shl(nolm::u8(1), 7), 128);
  EXPECT_EQ(num::strict_shr(-16, 2), -4);
}

TEST(NumericPanicsDeathTest, EachHelperReportsItsMessage) {
  // Lambdas without captures convert to a plain function pointer, so calls on different integer
  // types share one table. Several rows sit just past a limit: 200 + 56 is 256, one above the u8
  // maximum, and a shift by 32 equals the width of int.
  struct Case {
    void (*call)();
    const char* message;
  } cases[] = {
      {[] { (void)num::isqrt(-1); }, "argument of integer square root cannot be negative"},
      {[] { (void)num::isqrt(i128(-5)); }, "argument of integer square root cannot be negative"},
      {[] { (void)num::ilog10(0); }, "argument of integer logarithm must be positive"},
      {[] { (void)num::ilog2(nolm::i8(-3)); }, "argument of integer logarithm must be positive"},
      {[] { (void)num::strict_add(nolm::u8(200), nolm::u8(56)); }, "attempt to add with overflow"},
      {[] { (void)num::strict_sub(0u, 1u); }, "attempt to subtract with overflow"},
      {[] { (void)num::strict_mul(INT64_MAX, nolm::i64(2)); }, "attempt to multiply with overflow"},
      {[] { (void)num::strict_div(INT32_MIN, -1); }, "attempt to divide with overflow"},
      {[] { (void)num::strict_div(1, 0); }, "attempt to divide by zero"},
      {[] { (void)num::strict_rem(num::IntLimits<i128>::min, i128(-1)); },
       "attempt to calculate the remainder with overflow"},
      {[] { (void)num::strict_neg(nolm::i16(-32768)); }, "attempt to negate with overflow"},
      {[] { (void)num::strict_neg(1u); }, "attempt to negate with overflow"},
      {[] { (void)num::strict_shl(1, 32); }, "attempt to shift left with overflow"},
      {[] { (void)num::strict_shr(u128(1), 128); }, "attempt to shift right with overflow"},
  };
  for (const Case& c : cases) {
    // The pattern requires this test's own file name before the line and column, so the panic must
    // report the calling place, not one inside the helper.
    EXPECT_EXIT(
        nolm_test::without_unwinding(c.call), testing::KilledBySignal(SIGABRT),
        std::string("panicked at [^\n]*int_math_test\\.cpp:[0-9]+:[0-9]+:\n") + c.message + "\n")
        << c.message;
  }
}

}  // namespace
