// The futex reader-writer lock and the poisoning `RwLock<T>`: readers and
// writers under load, writer preference, the waking rules of unlock, the
// reader limit, poisoning and the Debug forms.
#include "std/src/sync/poison/rwlock.h"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/panicking/panic_count.h"
#include "std/src/sys/sync/rwlock/futex.h"
#include "support/futex_calls.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

namespace calls = nolm_test::futex_calls;
namespace panic_count = nolm::std::panicking::panic_count;
namespace rw = nolm::std::sys::sync::rwlock::futex;
using nolm::u32;
using nolm::u64;
using nolm::std::sync::RwLock;
using RawRwLock = nolm::std::sys::sync::RwLock;

void wait_for_bits(const RawRwLock& l, u32 bits) {
  while ((l.state.load() & bits) != bits) sched_yield();
}

// Writers keep two fields equal; readers must never see them differ.
TEST(FutexRwLock, MixedLoadKeepsWritesWhole) {
  RawRwLock l;
  u64 a = 0, b = 0;
  constexpr int READERS = 6, WRITERS = 2, ROUNDS = 5000;
  std::atomic<bool> torn{false};
  std::atomic<u64> reads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < WRITERS; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < ROUNDS; ++i) {
        l.write();
        u64 v = a;
        asm volatile("" ::: "memory");
        a = v + 1;
        asm volatile("" ::: "memory");
        b = v + 1;
        l.write_unlock();
      }
    });
  }
  for (int r = 0; r < READERS; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < ROUNDS; ++i) {
        l.read();
        u64 x = a;
        asm volatile("" ::: "memory");
        u64 y = b;
        if (x != y) torn = true;
        l.read_unlock();
        reads.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(a, u64(WRITERS) * ROUNDS);
  EXPECT_EQ(reads.load(), u64(READERS) * ROUNDS);
  EXPECT_EQ(l.state.load(), 0u);
}

// With a writer waiting, new readers queue behind it even though only
// readers hold the lock; when the last reader leaves, the writer goes first
// and the queued reader only after it.
TEST(FutexRwLock, WaitingWriterGoesBeforeNewReaders) {
  RawRwLock l;
  std::atomic<int> order{0};
  int writer_at = 0, reader_at = 0;
  l.read();
  std::atomic<int> writer_tid{0};
  std::thread writer([&] {
    writer_tid = calls::current_tid();
    l.write();
    writer_at = ++order;
    l.write_unlock();
  });
  wait_for_bits(l, rw::WRITERS_WAITING);
  EXPECT_FALSE(l.try_read());  // readable, but a writer waits
  std::thread reader([&] {
    l.read();
    reader_at = ++order;
    l.read_unlock();
  });
  wait_for_bits(l, rw::READERS_WAITING);
  while (writer_tid.load() == 0) sched_yield();
  calls::wait_until_asleep(writer_tid.load());
  calls::reset();
  l.read_unlock();  // last reader out: wakes the writer, not the readers
  EXPECT_EQ(calls::count_op(FUTEX_WAKE, &l.writer_notify), 1u);
  EXPECT_EQ(calls::count_op(FUTEX_WAKE, &l.state), 0u);
  writer.join();
  reader.join();
  EXPECT_EQ(writer_at, 1);
  EXPECT_EQ(reader_at, 2);
  EXPECT_EQ(l.state.load(), 0u);
}

// Readers and a writer marked waiting, but no writer asleep: the writer's
// wake finds nobody, so the readers are woken instead.
TEST(FutexRwLock, WriteUnlockWakesReadersWhenNoWriterWasAsleep) {
  RawRwLock l;
  l.write();
  std::atomic<bool> got{false};
  std::thread reader([&] {
    l.read();
    got = true;
    l.read_unlock();
  });
  wait_for_bits(l, rw::READERS_WAITING);
  l.state.fetch_or(rw::WRITERS_WAITING);  // a writer that has since gone away
  calls::reset();
  l.write_unlock();
  reader.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(calls::count_op(FUTEX_WAKE, &l.writer_notify), 1u);
  EXPECT_EQ(calls::count_op(FUTEX_WAKE, &l.state), 1u);
  EXPECT_EQ(l.state.load(), 0u);
}

TEST(FutexRwLock, UncontendedUnlocksMakeNoSystemCall) {
  RawRwLock l;
  calls::reset();
  l.read();
  l.read();
  EXPECT_EQ(l.state.load(), 2u);
  l.read_unlock();
  l.read_unlock();
  l.write();
  EXPECT_EQ(l.state.load(), rw::WRITE_LOCKED);
  EXPECT_FALSE(l.try_read());
  EXPECT_FALSE(l.try_write());
  l.write_unlock();
  EXPECT_EQ(calls::count(), 0u);
  EXPECT_TRUE(l.try_write());
  l.write_unlock();
  EXPECT_EQ(l.state.load(), 0u);
}

TEST(FutexRwLockDeathTest, TooManyReadersPanics) {
  RawRwLock l;
  l.state.store(rw::MAX_READERS);
  EXPECT_FALSE(l.try_read());
  EXPECT_EXIT(nolm_test::without_unwinding([&] { l.read(); }), testing::KilledBySignal(SIGABRT),
              "too many active read locks on RwLock");
}

constinit RwLock<int> STATIC_RWLOCK(1);

TEST(RwLock, GuardsShareOrExcludeAndUnlockOnDrop) {
  RwLock<int>& l = STATIC_RWLOCK;
  *l.write().unwrap() = 1;  // a repeated run starts over
  {
    auto r1 = l.read().unwrap();
    auto r2 = l.read().unwrap();
    EXPECT_EQ(*r1 + *r2, 2);
    auto w = l.try_write();
    ASSERT_TRUE(w.is_err());
    EXPECT_TRUE(w.error().is_would_block());
  }
  {
    auto w = l.write().unwrap();
    *w = 4;
    EXPECT_TRUE(l.try_read().is_err());
  }
  EXPECT_EQ(*l.try_read().unwrap(), 4);
  RwLock<int> local(4);
  EXPECT_EQ(std::move(local).into_inner().unwrap(), 4);
}

TEST(RwLockPoison, OnlyAWriteGuardDroppedDuringAPanicPoisons) {
  RwLock<int> l(0);
  {
    auto r = l.read().unwrap();
    (void)panic_count::increase(false);
  }
  panic_count::decrease();
  EXPECT_FALSE(l.is_poisoned());
  {
    (void)panic_count::increase(false);
    auto w = l.write().unwrap();  // taken while already panicking
  }
  panic_count::decrease();
  EXPECT_FALSE(l.is_poisoned());
  {
    auto w = l.write().unwrap();
    *w = 9;
    (void)panic_count::increase(false);
  }
  panic_count::decrease();
  EXPECT_TRUE(l.is_poisoned());
  auto r = l.read();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(*r.error().get_ref(), 9);
  auto t = l.try_write();
  ASSERT_TRUE(t.is_err());
  EXPECT_TRUE(t.error().is_would_block());  // the read guard `r` still holds it
}

TEST(RwLockDebug, ShowsTheValueUnlessWriteLocked) {
  RwLock<int> l(3);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", l), "RwLock { data: 3, poisoned: false, .. }");
  {
    auto r = l.read().unwrap();
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", l), "RwLock { data: 3, poisoned: false, .. }");
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", r), "3");
  }
  {
    auto w = l.write().unwrap();
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", l), "RwLock { data: <locked>, poisoned: false, .. }");
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", w), "3");
    (void)panic_count::increase(false);
  }
  panic_count::decrease();
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", l), "RwLock { data: 3, poisoned: true, .. }");
}

}  // namespace
