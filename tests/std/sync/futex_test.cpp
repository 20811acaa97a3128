// The futex wrappers: waiting on a changed value, time-outs and deadlines,
// waking; and the call log that the lock tests read (support/futex_calls).
#include "std/src/sys/pal/unix/futex.h"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/src/time.h"
#include "support/futex_calls.h"

namespace {

namespace futex = nolm::std::sys::pal::unix::futex;
namespace calls = nolm_test::futex_calls;
using nolm::core::time::Duration;

TEST(Futex, WaitReturnsAtOnceWhenTheValueDiffers) {
  futex::Futex word{5};
  calls::reset();
  // True means that the wait did not time out, which includes not having waited at all.
  EXPECT_TRUE(futex::futex_wait(&word, 4));
  Duration d = Duration::from_secs(10);
  // The value is compared before the timeout matters, so the ten seconds are not spent.
  EXPECT_TRUE(futex::futex_wait(&word, 4, &d));
  EXPECT_EQ(calls::count(), 0u);  // decided without a system call
}

TEST(Futex, WaitTimesOutWithAnAbsolutePrivateDeadline) {
  futex::Futex word{0};
  Duration zero = Duration::ZERO;
  Duration short_wait = Duration::from_millis(2);
  calls::reset();
  // False is the time-out. A zero duration still makes a system call, as the count of two below
  // shows.
  EXPECT_FALSE(futex::futex_wait(&word, 0, &zero));
  EXPECT_FALSE(futex::futex_wait(&word, 0, &short_wait));
  ASSERT_EQ(calls::count(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(calls::at(i).op, FUTEX_WAIT_BITSET);
    EXPECT_TRUE(calls::at(i).private_flag);
    EXPECT_EQ(calls::at(i).val, 0u);
    EXPECT_TRUE(calls::at(i).has_deadline);
    EXPECT_EQ(calls::at(i).addr, &word);
  }
}

// Durations whose deadline does not fit wait without one; the waiter is
// then released by a wake, never by its clock.
TEST(Futex, OverflowingDeadlineWaitsWithoutOne) {
  // The second and third values use 2^63 - 1 seconds, the largest signed 64-bit count, so adding
  // the current time can't fit.
  const Duration huge[] = {Duration::MAX, Duration::from_secs(~nolm::u64(0) >> 1),
                           Duration::new_(~nolm::u64(0) >> 1, 999'999'999)};
  for (const Duration& d : huge) {
    futex::Futex word{0};
    // Starts as true, so a waiter that logged no deadline has to clear it.
    bool has_deadline = true;
    bool result = false;
    std::thread waiter([&] {
      calls::reset();
      result = futex::futex_wait(&word, 0, &d);
      has_deadline = calls::count() > 0 && calls::at(0).has_deadline;
    });
    while (!futex::futex_wake(&word)) sched_yield();
    // The loop above ends only when a wake has found a sleeping thread, so this join can't be left
    // waiting for one that slept too late.
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_FALSE(has_deadline);
  }
}

TEST(Futex, WakeReportsWhetherAThreadWasWoken) {
  futex::Futex word{0};
  calls::reset();
  EXPECT_FALSE(futex::futex_wake(&word));
  futex::futex_wake_all(&word);
  ASSERT_EQ(calls::count(), 2u);
  EXPECT_EQ(calls::at(0).op, FUTEX_WAKE);
  // val is the most threads the call may wake: 1 here, the largest int for wake_all.
  EXPECT_EQ(calls::at(0).val, 1u);
  EXPECT_TRUE(calls::at(0).private_flag);
  EXPECT_EQ(calls::at(1).op, FUTEX_WAKE);
  EXPECT_EQ(calls::at(1).val, 2147483647u);

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    futex::futex_wait(&word, 0);
    returned = true;
  });
  while (!futex::futex_wake(&word)) sched_yield();
  waiter.join();
  EXPECT_TRUE(returned);
}

TEST(Futex, WakeAllReleasesEveryWaiter) {
  futex::Futex word{0};
  std::atomic<int> asleep{0}, done{0};
  std::thread waiters[4];
  for (auto& t : waiters) {
    t = std::thread([&] {
      // Counts threads about to wait, not threads known to be asleep.
      asleep.fetch_add(1);
      while (word.load() == 0) futex::futex_wait(&word, 0);
      done.fetch_add(1);
    });
  }
  while (asleep.load() < 4) sched_yield();
  // The store must come before the wake. A thread that gets to its wait late then finds 1 instead
  // of 0 and returns at once, so it doesn't need the wake it missed.
  word.store(1);
  futex::futex_wake_all(&word);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(done.load(), 4);
}

}  // namespace
