// Sleeping: whole durations even when signals interrupt, deadlines on the
// monotonic clock, and yielding.
#include "std/src/thread/functions.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "lang/prelude.h"
#include "std/src/time.h"
#include "support/no_unwind.h"
#include "support/process.h"

namespace {

using nolm::core::time::Duration;
using nolm::std::time::Instant;
namespace thread = nolm::std::thread;

std::atomic<int> g_alarms{0};
void on_alarm(int) {
  g_alarms.fetch_add(1);
}

// Runs `sleep` on this thread while another thread sends it SIGALRM every
// 40 ms (at most five times) until `sleep` returns. The handler has no
// SA_RESTART, so each signal makes the sleeping call fail with EINTR.
// Checks that at least one signal arrived.
template <class F>
void with_alarms(F sleep) {
  struct sigaction sa = {};
  sa.sa_handler = &on_alarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  g_alarms = 0;

  pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 0; i < 5 && !done.load(); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (!done.load()) pthread_kill(sleeper, SIGALRM);
    }
  });
  sleep();
  done = true;
  sender.join();
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_GE(g_alarms.load(), 1);
}

TEST(Sleep, SleepsAtLeastTheDuration) {
  struct Case {
    Duration d;
  } cases[] = {{Duration::from_nanos(1)},
               {Duration::from_millis(30)},
               {Duration::new_(0, 999'999'999) / 20}};
  for (const Case& c : cases) {
    Instant start = Instant::now();
    thread::sleep(c.d);
    EXPECT_GE(start.elapsed(), c.d);
  }
}

// Makes every nanosleep / clock_nanosleep of this process fail with EPERM.
void forbid_sleep_calls() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_nanosleep, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clock_nanosleep, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
  };
  struct sock_fprog prog = {sizeof(filter) / sizeof(filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(2);
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) _exit(3);
}

TEST(SleepDeathTest, ZeroMakesNoSystemCall) {
  EXPECT_EXIT(
      {
        forbid_sleep_calls();
        thread::sleep(Duration::ZERO);
        thread::sleep_ms(0);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The filter works: a real sleep reaches the call and fails the check.
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                forbid_sleep_calls();
                thread::sleep(Duration::NANOSECOND);
              }),
              testing::KilledBySignal(SIGABRT),
              "assertion `left == right` failed\n  left: 1\n right: 4");
}

nolm_test::RunResult run_native_calls(const std::string& scenario) {
  nolm_test::RunOptions options;
  options.args = {scenario};
  return nolm_test::run_fixture("thread_native_calls", options);
}

TEST(Sleep, EachCallSleepsAtMostTheLargestSignedSecondsAndTheNanosOnlyOnce) {
  // The fixture's nanosleep returns at once and records its request.
  auto r = run_native_calls("sleep-max");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  // 2^64 - 1 seconds: twice 2^63 - 1, then the 1 left over.
  EXPECT_EQ(r.out, "calls 9223372036854775807s+999999999ns 9223372036854775807s+0ns 1s+0ns\n");
}

TEST(Sleep, AnInterruptedCallContinuesWithTheTimeItReportsLeft) {
  // The first call fails with EINTR and 1 s + 500 ns left.
  auto r = run_native_calls("sleep-eintr");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(r.out, "calls 5s+7ns 1s+500ns\n");
}

TEST(Sleep, SleepMsConvertsMilliseconds) {
  Instant start = Instant::now();
  thread::sleep_ms(1'040);  // seconds and milliseconds both
  EXPECT_GE(start.elapsed(), Duration::from_millis(1'040));
}

TEST(Sleep, SignalsDoNotShortenTheSleep) {
  const Duration d = Duration::from_millis(400);
  Duration elapsed = Duration::ZERO;
  with_alarms([&] {
    Instant start = Instant::now();
    thread::sleep(d);
    elapsed = start.elapsed();
  });
  EXPECT_GE(elapsed, d);
}

TEST(SleepUntil, ReturnsAtOrAfterTheDeadline) {
  Instant deadline = Instant::now() + Duration::from_millis(30);
  thread::sleep_until(deadline);
  EXPECT_GE(Instant::now(), deadline);
}

TEST(SleepUntil, APastDeadlineReturns) {
  Instant past = Instant::now();
  thread::sleep_until(past);
  thread::sleep_until(Instant::from_timespec({0, 0}));
  EXPECT_GE(Instant::now(), past);
}

TEST(SleepUntilDeathTest, AFailedCallOtherThanEintrFailsTheAssertionWithItsText) {
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                Instant deadline = Instant::now() + Duration::from_millis(1);
                forbid_sleep_calls();
                thread::sleep_until(deadline);
              }),
              testing::KilledBySignal(SIGABRT),
              "assertion `left == right` failed: timespec is in range,\n                         "
              "clockid is valid and kernel should support it\n  left: 1\n right: 4");
}

TEST(SleepUntil, SignalsDoNotEndTheSleepEarly) {
  Instant deadline = Instant::now() + Duration::from_millis(300);
  Instant woke = Instant::now();
  with_alarms([&] {
    thread::sleep_until(deadline);
    woke = Instant::now();
  });
  EXPECT_GE(woke, deadline);
}

}  // namespace
