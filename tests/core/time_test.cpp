// Duration: the carry of `new_`, checked and panicking arithmetic, the
// conversion from floating-point seconds, and the Debug form with its unit
// choice, rounding, precision and padding.
#include "core/src/time.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <limits>
#include <string>

#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

using nolm::u32;
using nolm::u64;
using nolm::core::time::Duration;
using nolm::core::time::TryFromFloatSecsError;
using nolm::core::time::TryFromFloatSecsErrorKind;

// With this many seconds there is no room left for a carry out of the nanoseconds, which is what
// the limit cases below rely on.
constexpr u64 U64_MAX = std::numeric_limits<u64>::max();

// Goes through `new_`, so a nanosecond count of 1'000'000'000 or more would carry into the
// seconds. The tests pass smaller counts, so both fields arrive as written.
Duration secs_nanos(u64 s, u32 n) {
  return Duration::new_(s, n);
}

// The largest u32 holds four whole seconds: 4'294'967'295 ns on top of 5 s gives 9 s and
// 294'967'295 ns. Starting from U64_MAX - 4 the same carry lands exactly on the limit, and
// 999'999'999 at U64_MAX needs no carry at all.
TEST(DurationNew, CarriesWholeSecondsOutOfTheNanoseconds) {
  struct Case {
    u64 secs;
    u32 nanos;
    u64 want_secs;
    u32 want_nanos;
  } cases[] = {
      {0, 0, 0, 0},
      {1, 999'999'999, 1, 999'999'999},
      {1, 1'000'000'000, 2, 0},
      {5, 4'294'967'295, 9, 294'967'295},
      {U64_MAX - 4, 4'294'967'295, U64_MAX, 294'967'295},
      {U64_MAX, 999'999'999, U64_MAX, 999'999'999},
  };
  for (const Case& c : cases) {
    Duration d = Duration::new_(c.secs, c.nanos);
    EXPECT_EQ(d.as_secs(), c.want_secs) << c.secs << " " << c.nanos;
    EXPECT_EQ(d.subsec_nanos(), c.want_nanos) << c.secs << " " << c.nanos;
  }
}

// One more nanosecond than the last row above forces a carry that the seconds cannot take.
// EXPECT_EXIT runs the statement in a child process, so the abort ends the child and not the test
// run, and matches its stderr against the pattern.
TEST(DurationNew, OverflowingCarryPanicsAtItsFixedLocation) {
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)Duration::new_(U64_MAX, 1'000'000'000); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/core/src/time:201:18:\noverflow in Duration::new\n");
}

TEST(DurationUnits, ConstructorsAndAccessorsAgree) {
  Duration d = Duration::from_millis(12'345);
  EXPECT_EQ(d.as_secs(), 12u);
  EXPECT_EQ(d.subsec_millis(), 345u);
  // This is the whole part below one second expressed in microseconds, not what remains after the
  // milliseconds: 345 ms gives 345'000.
  EXPECT_EQ(d.subsec_micros(), 345'000u);
  EXPECT_EQ(Duration::from_micros(1'000'001), secs_nanos(1, 1'000));
  // U64_MAX nanoseconds is 18'446'744'073'709'551'615, which splits after the ninth digit from the
  // right into seconds and nanoseconds.
  EXPECT_EQ(Duration::from_nanos(U64_MAX), secs_nanos(18'446'744'073, 709'551'615));
  // The widening comes before the multiplication, because U64_MAX times a billion does not fit in
  // 64 bits.
  EXPECT_EQ(Duration::MAX.as_nanos(), (nolm::u128(U64_MAX) * 1'000'000'000u) + 999'999'999u);
  EXPECT_EQ(Duration::from_secs(3).as_millis(), 3000u);
  // The 1'500 ns count as one whole microsecond; the remaining 500 ns are cut off, not rounded.
  EXPECT_EQ(secs_nanos(1, 1'500).as_micros(), 1'000'001u);
  EXPECT_DOUBLE_EQ(secs_nanos(2, 500'000'000).as_secs_f64(), 2.5);
  EXPECT_TRUE(Duration::ZERO.is_zero());
  EXPECT_FALSE(Duration::NANOSECOND.is_zero());
  // Seconds decide the order before nanoseconds do, so the large nanosecond part on the left must
  // not outweigh the smaller second count.
  EXPECT_LT(secs_nanos(1, 999'999'999), Duration::from_secs(2));
  EXPECT_GT(secs_nanos(2, 1), Duration::from_secs(2));
}

TEST(DurationArithmetic, CheckedFormsCarryAndStopAtTheLimits) {
  // 600 and 500 million nanoseconds make 1'100 million, so one second is carried and 100 million
  // stay.
  EXPECT_EQ(secs_nanos(1, 600'000'000).checked_add(secs_nanos(0, 500'000'000)),
            nolm::Some(secs_nanos(2, 100'000'000)));
  EXPECT_EQ(Duration::MAX.checked_add(Duration::NANOSECOND), nolm::None);
  // The nanoseconds add up to exactly one second, the smallest sum that carries, and the seconds
  // are already full.
  EXPECT_EQ(secs_nanos(U64_MAX, 500'000'000).checked_add(secs_nanos(0, 500'000'000)), nolm::None);
  // 200 cannot be taken from 100, so a second is borrowed: 1'000'000'100 - 200 leaves 999'999'900,
  // and 2 s becomes 1 s.
  EXPECT_EQ(secs_nanos(2, 100).checked_sub(secs_nanos(0, 200)),
            nolm::Some(secs_nanos(1, 999'999'900)));
  // The seconds cancel to zero, which leaves nothing to borrow from for the missing nanosecond.
  EXPECT_EQ(secs_nanos(1, 0).checked_sub(secs_nanos(1, 1)), nolm::None);
  EXPECT_EQ(Duration::ZERO.checked_sub(Duration::ZERO), nolm::Some(Duration::ZERO));
  // Tripling 500 million nanoseconds gives one carried second and 500 million left; with 3 * 1 s
  // that makes 4.5 s.
  EXPECT_EQ(secs_nanos(1, 500'000'000).checked_mul(3), nolm::Some(secs_nanos(4, 500'000'000)));
  // U64_MAX / 2 + 1 is 2^63, so doubling it gives 2^64, the first value past the range.
  EXPECT_EQ(secs_nanos(U64_MAX / 2 + 1, 0).checked_mul(2), nolm::None);
  // Being at the limit is no error by itself: without a carry the product still fits.
  EXPECT_EQ(secs_nanos(U64_MAX, 500'000'000).checked_mul(1),
            nolm::Some(secs_nanos(U64_MAX, 500'000'000)));
  EXPECT_EQ(secs_nanos(U64_MAX, 600'000'000).checked_mul(2), nolm::None);
  // The second left over from 7 / 2 is not lost; it is divided as nanoseconds and adds
  // 500'000'000.
  EXPECT_EQ(secs_nanos(7, 0).checked_div(2), nolm::Some(secs_nanos(3, 500'000'000)));
  EXPECT_EQ(secs_nanos(1, 0).checked_div(3), nolm::Some(secs_nanos(0, 333'333'333)));
  // U64_MAX is (2^32 - 1) * (2^32 + 1), so the seconds divide without remainder into
  // 4'294'967'297. The 999'999'999 ns are fewer than the divisor and give 0.
  EXPECT_EQ(Duration::MAX.checked_div(4'294'967'295u), nolm::Some(secs_nanos(4'294'967'297, 0)));
  EXPECT_EQ(secs_nanos(1, 0).checked_div(0), nolm::None);

  // Where the checked forms return None, the saturating ones stop at the nearest limit: MAX for
  // sums and products, ZERO for differences.
  EXPECT_EQ(Duration::MAX.saturating_add(Duration::SECOND), Duration::MAX);
  EXPECT_EQ(Duration::SECOND.saturating_sub(Duration::from_secs(2)), Duration::ZERO);
  EXPECT_EQ(Duration::MAX.saturating_mul(2), Duration::MAX);
  // The receiver is the smaller of the two, so a plain subtraction would have gone below zero.
  EXPECT_EQ(Duration::from_secs(1).abs_diff(Duration::from_millis(2500)),
            Duration::from_millis(1500));

  // The steps lead back to the start: 1500 + 700 = 2200, - 200 = 2000, * 3 = 6000, / 4 = 1500 ms.
  Duration d = Duration::from_millis(1500);
  d += Duration::from_millis(700);
  d -= Duration::from_millis(200);
  d *= 3;
  d /= 4;
  EXPECT_EQ(d, Duration::from_millis(1500));
  EXPECT_EQ(2 * Duration::from_millis(600), Duration::from_millis(1200));
}

// These are the inputs for which the checked forms yield None. The newlines around each pattern
// require the message to fill a whole line of stderr.
TEST(DurationArithmetic, OperatorsPanicOnOverflow) {
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)(Duration::MAX + Duration::NANOSECOND); }),
              testing::KilledBySignal(SIGABRT), "\noverflow when adding durations\n");
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)(Duration::ZERO - Duration::NANOSECOND); }),
              testing::KilledBySignal(SIGABRT), "\noverflow when subtracting durations\n");
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)(Duration::MAX * 2); }),
              testing::KilledBySignal(SIGABRT), "\noverflow when multiplying duration by scalar\n");
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)(Duration::SECOND / 0); }),
              testing::KilledBySignal(SIGABRT),
              "\ndivide by zero error when dividing duration by scalar\n");
}

// The fraction is rounded from the exact binary value of the input. 0.9999999996 s is
// 999'999'999.6 ns, which rounds to a full billion and so must carry to 1 s and 0 ns. Negative
// zero is accepted as zero.
TEST(DurationFloat, RoundsToTheNearestNanosecond) {
  struct Case {
    double secs;
    u64 want_secs;
    u32 want_nanos;
  } cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {1.5, 1, 500'000'000},
      {0.1, 0, 100'000'000},  // 0.1000000000000000055...
      {1e-9, 0, 1},
      {0.4e-9, 0, 0},
      {0.6e-9, 0, 1},
      {0.9999999994, 0, 999'999'999},
      {0.9999999996, 1, 0},  // rounds up into the next second
      {4.9e-324, 0, 0},      // smallest subnormal
      {1e-300, 0, 0},
      {123456789.987654321, 123'456'789, 987'654'328},  // the double's exact value, rounded
      {18446744073709549568.0, 18'446'744'073'709'549'568u, 0},  // largest double below 2^64
  };
  for (const Case& c : cases) {
    auto r = Duration::try_from_secs_f64(c.secs);
    // ASSERT leaves the test here on an error, so `value()` is not asked of a failed result.
    ASSERT_TRUE(r.is_ok()) << c.secs;
    EXPECT_EQ(r.value(), secs_nanos(c.want_secs, c.want_nanos)) << c.secs;
  }
  // The float nearest to 0.1 lies further from it than the double does, so the extra nanosecond is
  // correct and differs from the 0.1 row above.
  EXPECT_EQ(Duration::from_secs_f32(0.1f), secs_nanos(0, 100'000'001));  // 0.100000001490...
  EXPECT_EQ(Duration::from_secs_f32(2.5f), secs_nanos(2, 500'000'000));
  EXPECT_EQ(Duration::from_secs(10).mul_f64(0.25), Duration::from_millis(2500));
  EXPECT_EQ(Duration::from_secs(10).div_f64(4.0), Duration::from_millis(2500));
}

// The sign bit alone does not decide the kind: a NaN with its sign flipped is still OverflowOrNan,
// while minus infinity is Negative. 2^64 is the first double out of range; its lower neighbour,
// 2^64 - 2048, is accepted in the table of the previous test.
TEST(DurationFloat, RejectsNegativeHugeAndNotANumber) {
  using K = TryFromFloatSecsErrorKind;
  struct Case {
    double secs;
    K kind;
  } cases[] = {
      {-1.0, K::Negative},
      {-1e-300, K::Negative},
      {-std::numeric_limits<double>::infinity(), K::Negative},
      {18446744073709551616.0, K::OverflowOrNan},  // 2^64
      {1e300, K::OverflowOrNan},
      {std::numeric_limits<double>::infinity(), K::OverflowOrNan},
      {std::numeric_limits<double>::quiet_NaN(), K::OverflowOrNan},
      {-std::numeric_limits<double>::quiet_NaN(), K::OverflowOrNan},
  };
  for (const Case& c : cases) {
    auto r = Duration::try_from_secs_f64(c.secs);
    ASSERT_TRUE(r.is_err()) << c.secs;
    EXPECT_EQ(r.error().kind, c.kind) << c.secs;
  }
  EXPECT_TRUE(Duration::try_from_secs_f32(-0.5f).is_err());
  // As a float this literal becomes exactly 2^64, since neighbouring floats just below that are
  // 2^40 apart.
  EXPECT_EQ(Duration::try_from_secs_f32(1.8446744e19f).error().kind, K::OverflowOrNan);
}

TEST(DurationFloat, ErrorTextsAndPanics) {
  TryFromFloatSecsError negative{TryFromFloatSecsErrorKind::Negative};
  TryFromFloatSecsError too_big{TryFromFloatSecsErrorKind::OverflowOrNan};
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", negative),
            "cannot convert float seconds to Duration: value is negative");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", too_big),
            "cannot convert float seconds to Duration: value is either too big or NaN");
  // Display goes through the padding rules.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.6}]", negative), "[cannot]");
  // The message has 59 characters, so a width of 62 puts three spaces in front.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>62}", negative),
            "   cannot convert float seconds to Duration: value is negative");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", negative), "TryFromFloatSecsError { kind: Negative }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", too_big), "TryFromFloatSecsError { kind: OverflowOrNan }");

  // The location names this test file, so the panic is reported at the caller, unlike the fixed
  // library location of `new_`. Line and column are left open so that edits here do not break the
  // pattern.
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)Duration::from_secs_f64(-2.0); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*time_test.cpp:[0-9]+:[0-9]+:\ncannot convert float seconds to "
              "Duration: value is negative\n");
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)Duration::from_secs_f64(NAN); }),
              testing::KilledBySignal(SIGABRT),
              "\ncannot convert float seconds to Duration: value is either too big or NaN\n");
}

// The unit is the largest one with a nonzero whole part: seconds, then ms from 1'000'000 ns, then
// µs from 1'000 ns, else ns. Zero falls through to "0ns". Trailing zeros of the fraction go, and
// the point goes with them when nothing is left. The bytes C2 B5 are the micro sign in UTF-8.
TEST(DurationDebug, ChoosesTheUnitAndTrimsTheFraction) {
  struct Case {
    u64 secs;
    u32 nanos;
    const char* want;
  } cases[] = {
      {1, 500'000'000, "1.5s"},
      {0, 1'500'000, "1.5ms"},
      {0, 1'001, "1.001\xC2\xB5s"},
      {0, 999, "999ns"},
      {0, 0, "0ns"},
      {1, 0, "1s"},
      {0, 1'000'000, "1ms"},
      {0, 1'000, "1\xC2\xB5s"},
      {0, 1, "1ns"},
      {0, 999'999'999, "999.999999ms"},
      {0, 999'999, "999.999\xC2\xB5s"},
      {1, 1, "1.000000001s"},
      {60, 10'000'000, "60.01s"},
      {U64_MAX, 999'999'999, "18446744073709551615.999999999s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", secs_nanos(c.secs, c.nanos)), c.want)
        << c.secs << "s " << c.nanos << "ns";
  }
}

// The carry can run through the point into the whole part: 1.9999 s at two digits becomes 2.00. At
// U64_MAX seconds it yields 18446744073709551616, one more than a u64 holds, so the whole part
// must not wrap to 0.
TEST(DurationDebug, PrecisionRoundsHalfUpAndCarries) {
  struct Case {
    u64 secs;
    u32 nanos;
    unsigned precision;
    const char* want;
  } cases[] = {
      {2, 1, 3, "2.000s"},
      {1, 999'900'000, 2, "2.00s"},
      {0, 999'999'999, 2, "1000.00ms"},
      {1, 500'000'000, 0, "2s"},
      {2, 500'000'000, 0, "3s"},  // ties round up, not to even
      {1, 250'000'000, 1, "1.3s"},
      {1, 249'999'999, 1, "1.2s"},
      {1, 499'999'999, 0, "1s"},
      {0, 1'500, 0, "2\xC2\xB5s"},
      {0, 999, 2, "999.00ns"},
      {0, 999'999, 2, "1000.00\xC2\xB5s"},  // stays in the unit it chose
      {1, 5, 8, "1.00000001s"},
      {1, 123'456'789, 9, "1.123456789s"},
      {1, 500'000'000, 12, "1.500000000000s"},  // zeros beyond nine digits
      {0, 1, 12, "1.000000000000ns"},
      {U64_MAX, 999'999'999, 0, "18446744073709551616s"},
      {U64_MAX, 999'999'999, 3, "18446744073709551616.000s"},
      {U64_MAX, 999'999'999, 9, "18446744073709551615.999999999s"},
  };
  for (const Case& c : cases) {
    // `.*` takes the precision from the argument list, ahead of the duration itself.
    EXPECT_EQ(NOLM_TEST_FORMAT("{:.*?}", c.precision, secs_nanos(c.secs, c.nanos)), c.want)
        << c.secs << "s " << c.nanos << "ns ." << c.precision;
  }
}

// Sign and unit count towards the width: "+1.5s" has five characters, so a width of 8 adds three.
// When centred padding is odd, the extra fill goes to the right: five stars around "1.5s" split
// into two and three.
TEST(DurationDebug, SignWidthFillAndAlignment) {
  Duration d = secs_nanos(1, 500'000'000);
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {NOLM_TEST_FORMAT("{:+?}", d), "+1.5s"},
      {NOLM_TEST_FORMAT("{:+?}", Duration::ZERO), "+0ns"},
      {NOLM_TEST_FORMAT("{:>8?}", d), "    1.5s"},
      {NOLM_TEST_FORMAT("{:8?}", d), "1.5s    "},  // left by default
      {NOLM_TEST_FORMAT("{:<8?}", d), "1.5s    "},
      {NOLM_TEST_FORMAT("{:^8?}", d), "  1.5s  "},
      {NOLM_TEST_FORMAT("{:*^9?}", d), "**1.5s***"},
      {NOLM_TEST_FORMAT("{:2?}", d), "1.5s"},  // narrower than the text: no padding
      {NOLM_TEST_FORMAT("{:+8?}", d), "+1.5s   "},
      {NOLM_TEST_FORMAT("{:>+9.2?}", d), "   +1.50s"},
      // The micro sign is one character of the width.
      {NOLM_TEST_FORMAT("{:>8?}", secs_nanos(0, 1'001)), " 1.001\xC2\xB5s"},
      {NOLM_TEST_FORMAT("{:\xC3\xA9<6?}", secs_nanos(0, 5)), "5ns\xC3\xA9\xC3\xA9\xC3\xA9"},
      {NOLM_TEST_FORMAT("{:>24.0?}", Duration::MAX), "   18446744073709551616s"},
      {NOLM_TEST_FORMAT("{:>17.12?}", d), "  1.500000000000s"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
