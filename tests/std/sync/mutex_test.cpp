// The futex mutex and the poisoning `Mutex<T>`: no lost update under
// contention, the wake calls of unlock, try-lock, poisoning and the Debug
// forms.
#include "std/src/sync/poison/mutex.h"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/panicking/panic_count.h"
#include "std/src/sys/sync/mutex/futex.h"
#include "support/futex_calls.h"
#include "support/string_writer.h"

namespace {

namespace calls = nolm_test::futex_calls;
namespace panic_count = nolm::std::panicking::panic_count;
using nolm::u64;
using nolm::std::sync::Mutex;
using RawMutex = nolm::std::sys::sync::Mutex;

// Runs `body` as if the thread were unwinding from a panic: the counts go up
// before and down after, as the panic handler and the catch point do.
template <class F>
void while_panicking(F body) {
  (void)panic_count::increase(false);
  body();
  panic_count::decrease();
}

TEST(FutexMutex, CounterUnderContentionLosesNoUpdate) {
  RawMutex m;
  u64 counter = 0;
  constexpr int THREADS = 8, ROUNDS = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < ROUNDS; ++i) {
        m.lock();
        u64 v = counter;
        asm volatile("" ::: "memory");  // keep the load and the store apart
        counter = v + 1;
        m.unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, u64(THREADS) * ROUNDS);
  EXPECT_EQ(m.futex.load(), 0u);
}

TEST(FutexMutex, UnlockWakesOnlyWhenContended) {
  RawMutex m;
  m.lock();
  EXPECT_EQ(m.futex.load(), 1u);
  calls::reset();
  m.unlock();
  EXPECT_EQ(calls::count(), 0u);  // word 1: nobody to wake, no system call
  EXPECT_EQ(m.futex.load(), 0u);

  m.lock();
  m.futex.store(2);  // as a waiter would have marked it
  calls::reset();
  m.unlock();
  EXPECT_EQ(calls::count_op(FUTEX_WAKE, &m.futex), 1u);
  EXPECT_EQ(calls::count(), 1u);
  EXPECT_EQ(calls::at(0).val, 1u);  // exactly one waiter
  EXPECT_EQ(m.futex.load(), 0u);
}

// A thread that slept for the lock takes it marked contended, so its own
// unlock makes one (here needless) wake call.
TEST(FutexMutex, WaiterThatSleptLeavesTheWordContended) {
  RawMutex m;
  m.lock();
  unsigned seen_after_lock = 0;
  size_t waiter_wakes = 0;
  std::thread waiter([&] {
    m.lock();
    seen_after_lock = m.futex.load();
    calls::reset();
    m.unlock();
    waiter_wakes = calls::count_op(FUTEX_WAKE);
  });
  while (m.futex.load() != 2) sched_yield();  // the waiter is on its way to sleep
  calls::reset();
  m.unlock();
  EXPECT_EQ(calls::count_op(FUTEX_WAKE), 1u);
  waiter.join();
  EXPECT_EQ(seen_after_lock, 2u);
  EXPECT_EQ(waiter_wakes, 1u);
  EXPECT_EQ(m.futex.load(), 0u);
}

TEST(FutexMutex, TryLockNeverWaits) {
  RawMutex m;
  EXPECT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock());
  m.futex.store(2);
  EXPECT_FALSE(m.try_lock());
  m.unlock();
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

// Locks need no initialisation at run time: they can live in static storage.
constinit Mutex<u64> STATIC_MUTEX(41);

TEST(Mutex, GuardGivesTheValueAndUnlocksOnDrop) {
  Mutex<u64>& m = STATIC_MUTEX;
  *m.lock().unwrap() = 41;  // a repeated run starts over
  {
    auto g = m.lock().unwrap();
    *g += 1;
    EXPECT_TRUE(m.try_lock().is_err());
  }
  auto r = m.try_lock();
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(*r.value(), 42u);
  // A moved guard hands the lock over; only the last owner unlocks.
  auto moved = std::move(r).value();
  EXPECT_TRUE(m.try_lock().is_err());
  { auto sink = std::move(moved); }
  EXPECT_TRUE(m.try_lock().is_ok());
  Mutex<u64> local(42);
  EXPECT_EQ(std::move(local).into_inner().unwrap(), 42u);
}

TEST(Mutex, CounterUnderContentionLosesNoUpdate) {
  Mutex<u64> m(0);
  constexpr int THREADS = 6, ROUNDS = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        if (t % 2 == 0) {
          auto g = m.lock().unwrap();
          *g += 1;
        } else {
          // Half the threads go through try_lock, falling back to lock.
          auto r = m.try_lock();
          if (r.is_ok()) {
            *r.value() += 1;
          } else {
            EXPECT_TRUE(r.error().is_would_block());
            auto g = m.lock().unwrap();
            *g += 1;
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(*m.lock().unwrap(), u64(THREADS) * ROUNDS);
  EXPECT_FALSE(m.is_poisoned());
}

TEST(MutexPoison, GuardDroppedDuringAPanicPoisons) {
  Mutex<int> m(1);
  {
    auto g = m.lock().unwrap();
    *g = 2;
    EXPECT_FALSE(nolm::std::thread::panicking());
    (void)panic_count::increase(false);  // the panic begins while the guard is held
    EXPECT_TRUE(nolm::std::thread::panicking());
  }  // dropped while "unwinding"
  panic_count::decrease();
  EXPECT_FALSE(nolm::std::thread::panicking());
  EXPECT_TRUE(m.is_poisoned());

  // Still lockable; the guard comes back inside the error, the value intact.
  {
    auto r = m.lock();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*r.error().get_ref(), 2);
    auto g = std::move(r).error().into_inner();
    *g = 3;
  }
  {
    auto r = m.try_lock();
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error().is_poisoned());
    EXPECT_EQ(*r.error().poisoned().get_ref(), 3);
  }
  // The flag stays until cleared; locking and unlocking never clear it.
  EXPECT_TRUE(m.is_poisoned());
  m.clear_poison();
  EXPECT_TRUE(m.lock().is_ok());
}

TEST(MutexPoison, GuardTakenWhilePanickingDoesNotPoison) {
  Mutex<int> m(1);
  while_panicking([&] {
    auto g = m.lock().unwrap();
    *g = 5;
  });
  EXPECT_FALSE(m.is_poisoned());
  // Another thread's panic does not make this thread's guards poison.
  std::atomic<int> step{0};
  std::thread other([&] {
    (void)panic_count::increase(false);
    step = 1;
    while (step.load() != 2) sched_yield();
    panic_count::decrease();
  });
  while (step.load() != 1) sched_yield();
  EXPECT_FALSE(nolm::std::thread::panicking());  // the global count alone is not enough
  { auto g = m.lock().unwrap(); }
  step = 2;
  other.join();
  EXPECT_FALSE(m.is_poisoned());
}

TEST(MutexPoison, IntoInnerReportsThePoison) {
  Mutex<int> m(7);
  {
    auto g = m.lock().unwrap();
    while_panicking([] {});  // a panic that ends before the guard: no poison
  }
  EXPECT_FALSE(m.is_poisoned());
  {
    auto g = m.lock().unwrap();
    (void)panic_count::increase(false);
  }
  panic_count::decrease();
  auto r = std::move(m).into_inner();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(std::move(r).error().into_inner(), 7);
}

TEST(MutexDebug, ShowsTheValueTheLockAndThePoison) {
  Mutex<int> m(5);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", m), "Mutex { data: 5, poisoned: false, .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", m), "Mutex {\n    data: 5,\n    poisoned: false,\n    ..\n}");
  {
    auto g = m.lock().unwrap();
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", m), "Mutex { data: <locked>, poisoned: false, .. }");
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?} {}", g, g), "5 5");  // a guard shows its value
    (void)panic_count::increase(false);
  }
  panic_count::decrease();
  *m.lock().error().get_ref() = 255;
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x?}", m), "Mutex { data: ff, poisoned: true, .. }");
  Mutex<nolm::Str> text("a\"b");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", text), "Mutex { data: \"a\\\"b\", poisoned: false, .. }");
}

}  // namespace
