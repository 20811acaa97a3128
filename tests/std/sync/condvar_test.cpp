// The condition variable: producers and consumers, timed waits (zero,
// elapsed, overflowing), the predicate forms, poisoning and Debug.
#include "std/src/sync/poison/condvar.h"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/src/time.h"
#include "lang/prelude.h"
#include "std/src/panicking/panic_count.h"
#include "std/src/sync/poison/mutex.h"
#include "std/src/sys/sync/condvar/futex.h"
#include "support/futex_calls.h"
#include "support/string_writer.h"

namespace {

namespace calls = nolm_test::futex_calls;
namespace panic_count = nolm::std::panicking::panic_count;
using nolm::u64;
using nolm::core::time::Duration;
using nolm::std::sync::Condvar;
using nolm::std::sync::Mutex;

// A bounded queue of numbers.
struct Ring {
  // Tiny next to the 5000 items of each producer, so that producers run into a full ring and both
  // condition variables get used.
  static constexpr int CAP = 8;
  u64 items[CAP] = {};
  // head is the index of the oldest item and len the number stored, so the next free slot is (head
  // + len) % CAP. With head 6 and len 3 that is 9 % 8 = 1.
  int head = 0, len = 0;
  bool closed = false;
};

TEST(Condvar, ProducersAndConsumersPassEveryItemOnce) {
  Mutex<Ring> ring;
  Condvar not_empty, not_full;
  constexpr int PRODUCERS = 3, CONSUMERS = 3, ITEMS = 5000;
  std::atomic<u64> sum{0}, received{0};
  std::vector<std::thread> producers, consumers;
  for (int p = 0; p < PRODUCERS; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 1; i <= ITEMS; ++i) {
        // The wait gives the mutex up while the ring is full and hands the guard back once there
        // is room. The guard then lives to the end of the iteration, so the insert and the notify
        // happen under the lock.
        auto g =
            not_full.wait_while(ring.lock().unwrap(), [](Ring& r) { return r.len == Ring::CAP; })
                .unwrap();
        // Producer p writes p * 5000 + 1 to p * 5000 + 5000, so the three ranges join into 1 to
        // 15000 without a gap or an overlap.
        g->items[(g->head + g->len) % Ring::CAP] = u64(p) * ITEMS + i;
        g->len += 1;
        not_empty.notify_one();
      }
    });
  }
  for (int c = 0; c < CONSUMERS; ++c) {
    consumers.emplace_back([&] {
      for (;;) {
        auto g = ring.lock().unwrap();
        while (g->len == 0 && !g->closed) g = not_empty.wait(std::move(g)).unwrap();
        // The loop above also ends when the ring is closed but still holds items. Such items are
        // taken first, and the thread leaves only when none remain.
        if (g->len == 0) return;  // closed and drained
        u64 v = g->items[g->head];
        g->head = (g->head + 1) % Ring::CAP;
        g->len -= 1;
        not_full.notify_one();
        sum.fetch_add(v);
        received.fetch_add(1);
      }
    });
  }
  // Closing must come after the last insert. Otherwise consumers could find the ring empty and
  // closed, and leave while producers still had items to pass.
  for (auto& t : producers) t.join();
  ring.lock().unwrap()->closed = true;
  // Every consumer may be asleep on an empty ring, and each has to wake to see the flag. Waking
  // only one could leave the others asleep and hang the joins.
  not_empty.notify_all();
  for (auto& t : consumers) t.join();
  constexpr u64 N = u64(PRODUCERS) * ITEMS;
  EXPECT_EQ(received.load(), N);
  // The sum of 1 to 15000 is 15000 * 15001 / 2 = 112507500. Together with the count it exposes a
  // lost or repeated item.
  EXPECT_EQ(sum.load(), N * (N + 1) / 2);
}

TEST(Condvar, ZeroTimeoutUnlocksRelocksAndTimesOut) {
  Mutex<int> m(1);
  Condvar cv;
  auto g = m.lock().unwrap();
  // The log is cleared after the lock is taken, so it covers the wait alone.
  calls::reset();
  auto r = cv.wait_timeout(std::move(g), Duration::ZERO).unwrap();
  EXPECT_TRUE(r.second.timed_out());
  EXPECT_EQ(*r.first, 1);
  EXPECT_TRUE(m.try_lock().is_err());  // held again by the returned guard
  // One wait on the counter with a deadline; the mutex was uncontended, so
  // its unlock and relock made no calls.
  ASSERT_EQ(calls::count(), 1u);
  EXPECT_EQ(calls::at(0).op, FUTEX_WAIT_BITSET);
  EXPECT_TRUE(calls::at(0).has_deadline);
}

TEST(Condvar, ShortTimeoutElapses) {
  Mutex<int> m(0);
  Condvar cv;
  // The returned guard is a temporary that dies at the end of the statement, so the next lock on
  // the same mutex does not deadlock.
  EXPECT_TRUE(
      cv.wait_timeout(m.lock().unwrap(), Duration::from_millis(1)).unwrap().second.timed_out());
  EXPECT_TRUE(cv.wait_timeout_while(m.lock().unwrap(), Duration::from_millis(1),
                                    [](int& v) { return v == 0; })
                  .unwrap()
                  .second.timed_out());
  // The condition is already false: no wait, no time-out.
  EXPECT_FALSE(cv.wait_timeout_while(m.lock().unwrap(), Duration::from_secs(100),
                                     [](int& v) { return v != 0; })
                   .unwrap()
                   .second.timed_out());
}

// A timeout whose deadline overflows waits without one, until notified.
TEST(Condvar, OverflowingTimeoutWaitsForTheNotify) {
  Mutex<bool> m(false);
  Condvar cv;
  std::atomic<int> waiter_tid{0};
  // Starts as true so that the final check passes only if the waiter has stored a real result.
  bool timed_out = true;
  size_t waits = 0, waits_with_deadline = 0;
  std::thread waiter([&] {
    auto g = m.lock().unwrap();
    calls::reset();
    // Published while the mutex is held. The main thread can then set the flag only after the wait
    // has released the mutex, so the waiter can't find its condition already met and skip the
    // wait.
    waiter_tid = calls::current_tid();
    auto r =
        cv.wait_timeout_while(std::move(g), Duration::MAX, [](bool& set) { return !set; }).unwrap();
    timed_out = r.second.timed_out();
    for (size_t i = 0; i < calls::count(); ++i) {
      // Other operations, such as wakes, may be in the log and say nothing about deadlines.
      if (calls::at(i).op != FUTEX_WAIT_BITSET) continue;
      ++waits;
      if (calls::at(i).has_deadline) ++waits_with_deadline;
    }
  });
  while (waiter_tid.load() == 0) sched_yield();
  calls::wait_until_asleep(waiter_tid.load());  // on the condition variable
  *m.lock().unwrap() = true;
  cv.notify_one();
  waiter.join();
  EXPECT_FALSE(timed_out);
  // At least one rather than exactly one, since the waiter may have to wait more than once before
  // it returns.
  EXPECT_GE(waits, 1u);
  EXPECT_EQ(waits_with_deadline, 0u);
}

TEST(Condvar, NotifyWakesOneOrAll) {
  Mutex<int> m(0);
  Condvar cv;
  std::atomic<int> done{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      auto g = cv.wait_while(m.lock().unwrap(), [](int& go) { return go == 0; }).unwrap();
      done.fetch_add(1);
    });
  }
  calls::reset();
  // A waiter woken here still sees go == 0, and wait_while puts it back to sleep.
  cv.notify_one();  // a notify with nobody woken or waiting is harmless
  EXPECT_EQ(calls::count_op(FUTEX_WAKE), 1u);
  // For a wake, val is the largest number of threads to wake: 1 here, and the largest int for
  // notify_all below.
  EXPECT_EQ(calls::at(0).val, 1u);
  *m.lock().unwrap() = 1;
  calls::reset();
  // The value was changed under the mutex before this call, so a thread that hasn't gone to sleep
  // yet reads 1 and does not wait at all.
  cv.notify_all();
  ASSERT_EQ(calls::count_op(FUTEX_WAKE), 1u);
  EXPECT_EQ(calls::at(0).val, 2147483647u);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(done.load(), 3);
}

TEST(Condvar, WaitOnAPoisonedMutexReturnsTheGuardInTheError) {
  Mutex<int> m(4);
  Condvar cv;
  {
    // The guard is taken before the panic count rises and dropped while it is raised, which
    // poisons the mutex as a real panic in this scope would.
    auto g = m.lock().unwrap();
    (void)panic_count::increase(false);
  }
  // Restores the count, so the thread no longer passes for panicking in what follows. The mutex
  // stays poisoned.
  panic_count::decrease();
  // The lock itself already reports the poisoning, so the guard is taken out of that error and
  // passed on to the wait.
  auto r = cv.wait_timeout(std::move(m.lock()).error().into_inner(), Duration::ZERO);
  ASSERT_TRUE(r.is_err());
  // The error carries the same pair as a success would: the guard, still usable, and the time-out
  // result.
  EXPECT_EQ(*r.error().get_ref().first, 4);
  EXPECT_TRUE(r.error().get_ref().second.timed_out());
}

TEST(CondvarDebug, Forms) {
  Condvar cv;
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", cv), "Condvar { .. }");
  using nolm::std::sync::WaitTimeoutResult;
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", WaitTimeoutResult(true)), "WaitTimeoutResult(true)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", WaitTimeoutResult(false)),
            "WaitTimeoutResult(\n    false,\n)");
}

}  // namespace
