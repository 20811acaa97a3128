// Clamping floating-point values, and the panic on unordered bounds.
#include "core/src/num/float_clamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

#include "support/no_unwind.h"

namespace num = nolm::core::num;

namespace {

// Checks clamp on both sides of its precondition: ordered bounds give the value or the nearer
// bound, while unordered or NaN bounds abort the process. A NaN value is no violation and comes
// back as NaN. The aborting calls run as death tests, each in a child process, and match the panic
// text.
TEST(FloatClamp, KeepsValuesInsideAndMovesOthersToTheBounds) {
  EXPECT_EQ(num::clamp(0.5, 0.0, 1.0), 0.5);
  EXPECT_EQ(num::clamp(-3.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(num::clamp(7.0, 0.0, 1.0), 1.0);
  EXPECT_EQ(num::clamp(2.0f, 2.0f, 2.0f), 2.0f);
  EXPECT_EQ(num::clamp(-std::numeric_limits<double>::infinity(), -1.0, 1.0), -1.0);
  EXPECT_TRUE(std::isnan(num::clamp(std::nan(""), 0.0, 1.0)));
}

TEST(FloatClampDeathTest, UnorderedOrNaNBoundsPanicWithTheirDebugForms) {
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)num::clamp(1.0, 2.0, 1.0); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*float_clamp_test\\.cpp:[0-9]+:[0-9]+:\nmin > max, or either was "
              "NaN\\. min = 2\\.0, max = 1\\.0\n");
  // NaN compares false with everything, so a bare min > max check would let this bound through.
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)num::clamp(1.0, std::nan(""), 1e20); }),
              testing::KilledBySignal(SIGABRT),
              "min > max, or either was NaN\\. min = NaN, max = 1e20\n");
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)num::clamp(0.0f, 0.1f, -0.0f); }),
              testing::KilledBySignal(SIGABRT),
              "min > max, or either was NaN\\. min = 0\\.1, max = -0\\.0\n");
}

}  // namespace
