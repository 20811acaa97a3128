// Points in time: reading the clocks, the checked arithmetic of Timespec,
// the saturating and erroring spans of Instant and SystemTime, the operator
// panics and the text forms.
#include "std/src/time.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <limits>

#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

using nolm::i64;
using nolm::u32;
using nolm::u64;
using nolm::core::time::Duration;
using nolm::std::sys::pal::unix::time::Timespec;
using nolm::std::time::Instant;
using nolm::std::time::SystemTime;
using nolm::std::time::SystemTimeError;
using nolm::std::time::UNIX_EPOCH;

// The ends of the signed seconds range. Points built from them have no room left, so a single
// second or nanosecond more, or less, shows whether the arithmetic notices overflow.
constexpr i64 I64_MAX = std::numeric_limits<i64>::max();
constexpr i64 I64_MIN = std::numeric_limits<i64>::min();

// The result is ok with a - b when a is not before b, and otherwise an error holding b - a, so the
// magnitude is never negative. In the first row 100 ns is less than 200 ns, so a second is
// borrowed: 5 - 3 - 1 = 1 s and 1'000'000'100 - 200 = 999'999'900 ns. Equal points count as ok
// with zero.
TEST(Timespec, SubtractionMarksTheSign) {
  struct Case {
    Timespec a, b;
    bool non_negative;
    u64 secs;
    u32 nanos;
  } cases[] = {
      {{5, 100}, {3, 200}, true, 1, 999'999'900},
      {{3, 200}, {5, 100}, false, 1, 999'999'900},
      {{5, 300}, {3, 200}, true, 2, 100},
      {{7, 7}, {7, 7}, true, 0, 0},
      {{-1, 500'000'000}, {-3, 0}, true, 2, 500'000'000},
      // The full signed range, whose difference only fits unsigned.
      {{I64_MAX, 999'999'999}, {I64_MIN, 0}, true, u64(-1), 999'999'999},
      {{I64_MIN, 0}, {I64_MAX, 0}, false, u64(-1), 0},
  };
  for (const Case& c : cases) {
    auto r = c.a.sub_timespec(c.b);
    ASSERT_EQ(r.is_ok(), c.non_negative) << c.a.tv_sec << " - " << c.b.tv_sec;
    // Both arms carry a Duration, so one comparison serves either sign.
    Duration d = r.is_ok() ? r.value() : r.error();
    EXPECT_EQ(d, Duration::new_(c.secs, c.nanos)) << c.a.tv_sec << " - " << c.b.tv_sec;
  }
}

TEST(Timespec, CheckedArithmeticCarriesAndFailsOnOverflow) {
  Timespec t{10, 900'000'000};
  // 900'000'000 + 200'000'000 ns passes one second, so 1 is carried: 10 + 1 + 1 = 12 s with
  // 100'000'000 ns left.
  EXPECT_EQ(t.checked_add_duration(Duration::new_(1, 200'000'000)),
            nolm::Some(Timespec{12, 100'000'000}));
  // Nanoseconds count forward from tv_sec even before zero: 10.9 s - 11 s is -0.1 s, held as -1 s
  // plus 900'000'000 ns.
  EXPECT_EQ(t.checked_sub_duration(Duration::new_(11, 0)), nolm::Some(Timespec{-1, 900'000'000}));
  // 900'000'000 - 950'000'000 is negative, so a second is borrowed, leaving 9 s and 950'000'000
  // ns.
  EXPECT_EQ(t.checked_sub_duration(Duration::new_(0, 950'000'000)),
            nolm::Some(Timespec{9, 950'000'000}));
  // Unsigned seconds beyond the signed range still work when the sum fits.
  EXPECT_EQ((Timespec{I64_MIN, 0}).checked_add_duration(Duration::from_secs(u64(-1))),
            nolm::Some(Timespec{I64_MAX, 0}));
  // Here the seconds alone overflow. In the next check they fit until the nanosecond carry adds
  // one, so the carry needs its own overflow check.
  EXPECT_EQ((Timespec{I64_MAX, 0}).checked_add_duration(Duration::SECOND), nolm::None);
  EXPECT_EQ((Timespec{I64_MAX, 999'999'999}).checked_add_duration(Duration::NANOSECOND),
            nolm::None);
  // The borrow for one nanosecond would need a second below I64_MIN.
  EXPECT_EQ((Timespec{I64_MIN, 0}).checked_sub_duration(Duration::NANOSECOND), nolm::None);
  EXPECT_EQ((Timespec{0, 0}).checked_sub_duration(Duration::from_secs(u64(-1))), nolm::None);
  // Seconds decide the order first; nanoseconds matter only when the seconds are equal, also for
  // negative seconds.
  EXPECT_LT((Timespec{1, 999}), (Timespec{2, 0}));
  EXPECT_LT((Timespec{-1, 999}), (Timespec{-1, 1000}));
}

TEST(Timespec, NowReadsTheNamedClock) {
  struct timespec before;
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &before), 0);
  // Read after the direct call on the same monotonic clock, so the result can be equal to that
  // reading but not before it.
  Timespec t = Timespec::now(CLOCK_MONOTONIC);
  EXPECT_GE(t, (Timespec{before.tv_sec, u32(before.tv_nsec)}));
  EXPECT_LT(t.tv_nsec, 1'000'000'000u);
  // After 2020-01-01 on the wall clock.
  EXPECT_GT(Timespec::now(CLOCK_REALTIME).tv_sec, 1'577'836'800);
}

TEST(Timespec, AFailedClockReadPanicsAsAFailedUnwrap) {
  // 1000 is no valid clock id, so the read fails with EINVAL (22). The death test runs in a child
  // process, which leaves the abort harmless to the other tests. The expected text is a regular
  // expression, hence the escaped parentheses and braces.
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)Timespec::now(1000); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/std/src/sys/pal/unix/time:131:68:\ncalled "
              "`Result::unwrap\\(\\)` on an `Err` value: Os \\{ code: 22, kind: InvalidInput, "
              "message: \"Invalid argument\" \\}\n");
}

TEST(Instant, ReadingsNeverGoBackwards) {
  Instant first = Instant::now();
  Instant previous = first;
  for (int i = 0; i < 1000; ++i) {
    Instant next = Instant::now();
    // Equal neighbours are allowed, since two quick readings may fall on the same clock value.
    ASSERT_GE(next, previous);
    previous = next;
  }
  // With the points in order, the operator and the checked form must agree.
  EXPECT_EQ(previous.checked_duration_since(first), nolm::Some(previous - first));
  // elapsed reads the clock again, after previous was taken, so it cannot be shorter than the span
  // up to previous.
  EXPECT_GE(first.elapsed(), previous - first);
}

TEST(Instant, SpansSaturateOnlyOutsideTheCheckedForm) {
  Instant a = Instant::from_timespec({100, 0});
  // b is 1.5 s after a. The spans from a back to b below are therefore negative: three forms clamp
  // them to zero, and only checked_duration_since reports None.
  Instant b = a + Duration::from_millis(1500);
  EXPECT_EQ(b.as_timespec(), (Timespec{101, 500'000'000}));
  EXPECT_EQ(b.duration_since(a), Duration::from_millis(1500));
  EXPECT_EQ(a.duration_since(b), Duration::ZERO);
  EXPECT_EQ(a.saturating_duration_since(b), Duration::ZERO);
  EXPECT_EQ(a - b, Duration::ZERO);
  EXPECT_EQ(a.checked_duration_since(b), nolm::None);
  EXPECT_EQ(b - Duration::from_millis(1500), a);
  Instant c = a;
  // The compound forms change c in place: 100 s, then 101 s, then 100.75 s, which is 750 ms after
  // a.
  c += Duration::SECOND;
  c -= Duration::from_millis(250);
  EXPECT_EQ(c - a, Duration::from_millis(750));
  EXPECT_EQ(Instant::from_timespec({I64_MAX, 0}).checked_add(Duration::SECOND), nolm::None);
  EXPECT_EQ(Instant::from_timespec({I64_MIN, 0}).checked_sub(Duration::SECOND), nolm::None);
}

TEST(Instant, OperatorsPanicAtTheirFixedLocations) {
  const Instant top = Instant::from_timespec({I64_MAX, 0});
  const Instant bottom = Instant::from_timespec({I64_MIN, 0});
  // Where checked_add gives None, the operator panics. The message includes a fixed source
  // position, so changing that text in the library breaks this test.
  EXPECT_EXIT(nolm_test::without_unwinding([&] { (void)(top + Duration::SECOND); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/std/src/time:430:33:\noverflow when adding duration to "
              "instant\n");
  EXPECT_EXIT(nolm_test::without_unwinding([&] { (void)(bottom - Duration::SECOND); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/std/src/time:446:33:\noverflow when subtracting duration "
              "from instant\n");
  // The compound operator is used here, and only the carry from 999'999'999 + 1 ns overflows. The
  // expected text says "instant" for SystemTime too.
  EXPECT_EXIT(nolm_test::without_unwinding([&] {
                SystemTime t = SystemTime::from_timespec({I64_MAX, 999'999'999});
                t += Duration::NANOSECOND;
              }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/std/src/time:614:31:\noverflow when adding duration to "
              "instant\n");
  EXPECT_EXIT(nolm_test::without_unwinding([&] {
                (void)(SystemTime::from_timespec({I64_MIN, 0}) - Duration::NANOSECOND);
              }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/std/src/time:630:31:\noverflow when subtracting duration "
              "from instant\n");
}

TEST(SystemTime, LaterArgumentIsAnErrorHoldingTheDifference) {
  SystemTime earlier = UNIX_EPOCH + Duration::new_(5, 100);
  SystemTime later = UNIX_EPOCH + Duration::new_(7, 50);
  auto ok = later.duration_since(earlier);
  ASSERT_TRUE(ok.is_ok());
  // 7 s 50 ns minus 5 s 100 ns borrows a second: 1 s and 1'000'000'050 - 100 = 999'999'950 ns. The
  // reversed call below must hold this same positive span in its error.
  EXPECT_EQ(ok.value(), Duration::new_(1, 999'999'950));
  auto err = earlier.duration_since(later);
  ASSERT_TRUE(err.is_err());
  EXPECT_EQ(err.error().duration(), Duration::new_(1, 999'999'950));

  SystemTimeError e(Duration::new_(1, 500'000'000));
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "second time provided was later than self");
  // Written as it is: width and fill do not apply.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:*>60}]", e), "[second time provided was later than self]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e), "SystemTimeError(1.5s)");
}

TEST(SystemTime, EpochAndNow) {
  EXPECT_EQ(UNIX_EPOCH.as_timespec(), (Timespec{0, 0}));
  SystemTime now = SystemTime::now();
  auto since = now.duration_since(UNIX_EPOCH);
  ASSERT_TRUE(since.is_ok());
  EXPECT_GT(since.value().as_secs(), 1'577'836'800u);
  // The wall clock may be set back between the two readings, so an error is accepted as long as
  // the step is under a second.
  EXPECT_TRUE(now.elapsed().is_ok() || now.elapsed().error().duration() < Duration::SECOND);
  // Times before the epoch are representable: one day of 86400 s back gives negative seconds, not
  // None.
  EXPECT_EQ(UNIX_EPOCH.checked_sub(Duration::from_secs(86400)),
            nolm::Some(SystemTime::from_timespec({-86400, 0})));
}

TEST(TimeDebug, PointsShowTheirTimespec) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Instant::from_timespec({5, 100})),
            "Instant { tv_sec: 5, tv_nsec: 100 }");
  // The fields are printed as stored, not combined: -2 s with 999999999 ns stands for -1.000000001
  // s.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", SystemTime::from_timespec({-2, 999'999'999})),
            "SystemTime { tv_sec: -2, tv_nsec: 999999999 }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", UNIX_EPOCH),
            "SystemTime {\n    tv_sec: 0,\n    tv_nsec: 0,\n}");
}

}  // namespace
