// ReentrantLock: re-entry on one thread, exclusion between threads,
// try_lock without waiting, the count overflow, and the Debug form.
#include "std/src/sync/reentrant_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

using nolm::u32;
using nolm::u64;
using nolm::std::sync::ReentrantLock;

// The lock's fields, which its layout fixes: owner, mutex word, count. The
// two atomic words are read atomically (other threads may change them);
// the count only while no other thread can.
struct Fields {
  // The order and sizes must match the lock's own fields, giving offsets 0, 8 and 12. The helpers
  // below read raw memory at these places, so a change of layout in the lock has to be repeated
  // here.
  u64 owner;
  u32 mutex;
  u32 lock_count;
};
template <class T>
u32 mutex_word(const ReentrantLock<T>& lock) {
  return reinterpret_cast<const std::atomic<u32>*>(reinterpret_cast<const char*>(&lock) +
                                                   offsetof(Fields, mutex))
      ->load();
}
template <class T>
Fields fields(const ReentrantLock<T>& lock) {
  Fields f;
  f.owner = reinterpret_cast<const std::atomic<u64>*>(&lock)->load();
  f.mutex = mutex_word(lock);
  // The count is not atomic, so its bytes are copied out plainly. Call this only when no other
  // thread can be taking or releasing the lock.
  std::memcpy(&f.lock_count, reinterpret_cast<const char*>(&lock) + offsetof(Fields, lock_count),
              sizeof f.lock_count);
  return f;
}
template <class T>
void set_lock_count(ReentrantLock<T>& lock, u32 count) {
  // Overwrites the count behind the lock's back. The caller must hold the lock and restore the
  // true count before its guards are dropped.
  std::memcpy(reinterpret_cast<char*>(&lock) + offsetof(Fields, lock_count), &count, sizeof count);
}

bool try_from_other_thread(const ReentrantLock<int>& lock) {
  bool got = false;
  // The guard is a temporary that dies at the end of the statement, so a successful try leaves the
  // lock free again. The immediate join makes `got` ready to read.
  std::thread([&] { got = lock.try_lock().is_some(); }).join();
  return got;
}

TEST(ReentrantLock, ReentryCountsLevelsAndTheLastReleaseFreesIt) {
  ReentrantLock<int> lock(7);
  const u64 me = nolm::std::thread::current_id().as_u64();
  {
    auto a = lock.lock();
    auto b = lock.lock();
    auto c = lock.try_lock();
    ASSERT_TRUE(c.is_some());
    EXPECT_EQ(**c, 7);
    EXPECT_EQ(*a, 7);
    Fields f = fields(lock);
    EXPECT_EQ(f.owner, me);
    EXPECT_EQ(f.lock_count, 3u);
    // The mutex word is taken once for all three levels; re-entry shows only in the count.
    EXPECT_EQ(f.mutex, 1u);
    EXPECT_FALSE(try_from_other_thread(lock));
    c.reset();
    { auto moved = std::move(b); }
    // Three levels less one for `c` and one for `moved` leave 1. The emptied `b` must release
    // nothing when the scope ends, or the count would drop twice for one level.
    EXPECT_EQ(fields(lock).lock_count, 1u);
    EXPECT_FALSE(try_from_other_thread(lock));
  }
  Fields f = fields(lock);
  EXPECT_EQ(f.owner, 0u);
  EXPECT_EQ(f.lock_count, 0u);
  EXPECT_EQ(f.mutex, 0u);
  EXPECT_TRUE(try_from_other_thread(lock));
}

TEST(ReentrantLock, ExcludesOtherThreadsWhileHeld) {
  ReentrantLock<int> lock(0);
  int counter = 0;  // guarded by the lock
  constexpr int kThreads = 4, kIterations = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        auto outer = lock.lock();
        // Guards die in reverse order, so `inner` brings the count from 2 to 1 and only `outer`
        // lets another thread in. The increment is a plain one and would lose updates if the inner
        // release freed the lock.
        auto inner = lock.lock();
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kIterations);
}

TEST(ReentrantLock, ABlockedLockProceedsWhenTheHolderReleases) {
  ReentrantLock<int> lock(1);
  // Held through a pointer so that the test can release the lock at a chosen moment with reset, on
  // the thread that took it.
  auto held = std::make_unique<nolm::std::sync::ReentrantLockGuard<int>>(lock.lock());
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    auto g = lock.lock();
    acquired = true;
  });
  // The other thread marks the mutex contended before it sleeps.
  while (mutex_word(lock) != 2) std::this_thread::yield();
  EXPECT_FALSE(acquired.load());
  held.reset();
  other.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(fields(lock).owner, 0u);
}

TEST(ReentrantLock, CountOverflowPanicsInLockAndFailsTryLock) {
  ReentrantLock<int> lock(0);
  auto g = lock.lock();
  // The count is now 4294967295, the largest u32, so one more level would wrap it to 0 and make a
  // held lock look free.
  set_lock_count(lock, ~u32(0));
  EXPECT_TRUE(lock.try_lock().is_none());
  EXPECT_EXIT(nolm_test::without_unwinding([&] { auto again = lock.lock(); }),
              testing::KilledBySignal(SIGABRT), "\nlock count overflow in reentrant mutex\n");
  // Back to the one level that `g` really holds, so that its destructor brings the count to 0 and
  // frees the lock.
  set_lock_count(lock, 1);
}

TEST(ReentrantLock, DebugShowsTheValueOrLocked) {
  ReentrantLock<int> lock(5);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", lock), "ReentrantLock { data: 5, .. }");
  {
    auto mine = lock.lock();  // our own hold does not hide the value
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", lock), "ReentrantLock { data: 5, .. }");
  }
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    auto g = lock.lock();
    held = true;
    while (!done) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  // The holder lets go only after `done` is set below, so a Debug form that waited for the lock
  // would hang here.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", lock), "ReentrantLock { data: <locked>, .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", lock), "ReentrantLock {\n    data: <locked>,\n    ..\n}");
  done = true;
  holder.join();
}

}  // namespace
