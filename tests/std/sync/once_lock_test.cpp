// OnceLock: one initialiser under contention, set and wait, recovery after
// an unwinding initialiser, destruction of the value, and the Debug form.
//
// A C++ exception thrown from an initialiser stands in for an unwinding
// panic (panics do not unwind in this test binary).
#include "std/src/sync/once_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using nolm::std::sync::OnceLock;

// The type carries no data: EXPECT_THROW matches on the type alone, and no other code throws this
// one.
struct Unwind {};

// Counts live instances.
struct Counted {
  // A plain int, so instances may be made and destroyed on one thread only. A test that relies on
  // it sets it to 0 first.
  static inline int live = 0;
  int value;
  explicit Counted(int v) : value(v) { ++live; }
  // A moved-from object still runs its destructor, so a move has to count as a new instance or the
  // total would sink below zero. Declaring this constructor also removes the implicit copy, so no
  // instance can escape the count.
  Counted(Counted&& o) noexcept : value(o.value) { ++live; }
  ~Counted() { --live; }
};

// Spins until a thread sleeps on the lock's once (its first field).
template <class T>
void until_queued(const OnceLock<T>& lock) {
  // The cast holds only while the once sits at offset 0 of the lock; with another field in front,
  // the loop would test unrelated bytes.
  const auto& once = *reinterpret_cast<const nolm::std::sync::Once*>(&lock);
  while ((once.inner().state_and_queued.load() & nolm::std::sys::sync::once::futex::QUEUED) == 0) {
    std::this_thread::yield();
  }
}

TEST(OnceLock, RacingInitialisersRunOnceAndAllSeeOneValue) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    OnceLock<int> lock;
    std::atomic<int> runs{0};
    std::atomic<int> ready{0};
    // Each thread writes its own element and the main thread reads them only after the joins, so
    // the vector needs no lock.
    std::vector<const int*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Holds every thread back until all eight have started, so that their calls overlap.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        // The first run yields 100 and a second would yield 101, so an extra run would show in the
        // value as well as in the counter.
        seen[t] = &lock.get_or_init([&] { return 100 + runs.fetch_add(1); });
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(runs.load(), 1) << "round " << round;
    for (const int* p : seen) {
      ASSERT_EQ(p, &*lock.get());
      ASSERT_EQ(*p, 100);
    }
  }
}

TEST(OnceLock, SetFillsOnlyAnEmptyLock) {
  OnceLock<int> lock;
  EXPECT_TRUE(lock.get().is_none());
  EXPECT_TRUE(lock.set(1).is_ok());
  auto again = lock.set(2);
  ASSERT_TRUE(again.is_err());
  // The refused value comes back to the caller inside the error, while the lock keeps 1.
  EXPECT_EQ(again.error(), 2);
  EXPECT_EQ(*lock.get(), 1);
  EXPECT_EQ(lock.get_or_init([] { return 3; }), 1);
  *lock.get_mut() = 4;
  EXPECT_EQ(*lock.get(), 4);
}

TEST(OnceLock, WaitBlocksUntilAnotherThreadSetsIt) {
  OnceLock<int> lock;
  std::atomic<int> got{0};
  std::thread waiter([&] { got = lock.wait(); });
  // Had the value been set before the waiter slept, wait could return at once and the blocking
  // path would go untested.
  until_queued(lock);
  EXPECT_EQ(got.load(), 0);
  ASSERT_TRUE(lock.set(7).is_ok());
  waiter.join();
  EXPECT_EQ(got.load(), 7);
}

TEST(OnceLock, AnUnwindingInitialiserLeavesItEmptyForTheNextOne) {
  OnceLock<int> lock;
  // The return type is spelled out because a body that only throws would be deduced as void.
  EXPECT_THROW(lock.get_or_init([]() -> int { throw Unwind{}; }), Unwind);
  EXPECT_TRUE(lock.get().is_none());
  EXPECT_EQ(lock.get_or_init([] { return 9; }), 9);
  EXPECT_EQ(*lock.get(), 9);
}

TEST(OnceLock, DestroysItsValueExactlyOnce) {
  Counted::live = 0;
  {
    OnceLock<Counted> empty;
    OnceLock<Counted> full;
    full.get_or_init([] { return Counted(5); });
    EXPECT_EQ(Counted::live, 1);
  }
  EXPECT_EQ(Counted::live, 0);

  OnceLock<Counted> lock;
  lock.get_or_init([] { return Counted(1); });
  auto taken = lock.take();
  ASSERT_TRUE(taken.is_some());
  EXPECT_EQ(taken->value, 1);
  EXPECT_TRUE(lock.get().is_none());
  // The lock can be filled again after take. Two instances live here, 1 in `taken` and 2 in the
  // lock, so the reset below must leave exactly one.
  EXPECT_EQ(lock.get_or_init([] { return Counted(2); }).value, 2);
  taken.reset();
  EXPECT_EQ(Counted::live, 1);
}

TEST(OnceLock, DebugForm) {
  OnceLock<int> lock;
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", lock), "OnceLock(<uninit>)");
  (void)lock.set(5);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", lock), "OnceLock(5)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", lock), "OnceLock(\n    5,\n)");
}

}  // namespace
