// Parking: the token protocol of the parker, through the handle and the
// free functions, on one thread and across threads.
#include "std/src/sys/sync/thread_parking/futex.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/panic.h"
#include "std/src/thread/current.h"
#include "std/src/thread/functions.h"
#include "std/src/thread/thread.h"
#include "std/src/time.h"

namespace {

using nolm::core::time::Duration;
using nolm::std::sys::sync::thread_parking::Parker;
using nolm::std::thread::Thread;
using nolm::std::time::Instant;
namespace thread = nolm::std::thread;

int state_of(const Thread& t) {
  return t.inner().parker.state();
}

TEST(Parker, StatesFollowTheTokenProtocol) {
  Parker p;
  EXPECT_EQ(p.state(), Parker::EMPTY);
  p.unpark();
  EXPECT_EQ(p.state(), Parker::NOTIFIED);
  p.unpark();  // a second token is not kept
  EXPECT_EQ(p.state(), Parker::NOTIFIED);
  p.park();  // consumes the token without sleeping
  EXPECT_EQ(p.state(), Parker::EMPTY);
}

TEST(Park, UnparkThenParkReturnsAtOnce) {
  Thread me = thread::current::current();
  me.unpark();
  thread::park();
  EXPECT_EQ(state_of(me), Parker::EMPTY);
  me.unpark();
  me.park();  // the handle's own form
  EXPECT_EQ(state_of(me), Parker::EMPTY);
}

TEST(Park, TwoUnparksGiveOneToken) {
  Thread me = thread::current::current();
  me.unpark();
  me.unpark();
  thread::park();  // takes the only token
  // No token left: this waits its whole timeout.
  Duration timeout = Duration::from_millis(50);
  Instant start = Instant::now();
  thread::park_timeout(timeout);
  EXPECT_GE(start.elapsed(), timeout);
  EXPECT_EQ(state_of(me), Parker::EMPTY);
}

TEST(Park, ZeroTimeoutReturnsAndLeavesTheStateEmpty) {
  Thread me = thread::current::current();
  thread::park_timeout(Duration::ZERO);
  EXPECT_EQ(state_of(me), Parker::EMPTY);
  me.unpark();
  thread::park_timeout(Duration::ZERO);  // consumes the token
  EXPECT_EQ(state_of(me), Parker::EMPTY);
  thread::park_timeout_ms(0);
  EXPECT_EQ(state_of(me), Parker::EMPTY);
}

TEST(Park, ParkTimeoutMsWaitsTheMilliseconds) {
  Instant start = Instant::now();
  thread::park_timeout_ms(30);
  EXPECT_GE(start.elapsed(), Duration::from_millis(30));
}

// The worker hands a copy of its handle to the main thread.
struct Handoff {
  std::atomic<Thread*> handle{nullptr};
  void publish() { handle.store(new Thread(thread::current::current())); }
  Thread take() {
    Thread* p;
    while ((p = handle.load()) == nullptr) std::this_thread::yield();
    Thread t = *p;
    delete p;
    return t;
  }
};

TEST(Park, ATokenFromAnotherThreadWakesTheParkedThread) {
  std::atomic<bool> go{false};
  Handoff handoff;
  std::thread waiter([&] {
    handoff.publish();
    // Spurious wake-ups are allowed: wait for the flag, not for one wake.
    while (!go.load()) thread::park();
  });
  Thread w = handoff.take();
  // Give the waiter time to fall asleep, so the wake really goes through
  // the futex; correctness does not depend on it.
  thread::sleep(Duration::from_millis(20));
  go.store(true);
  w.unpark();
  waiter.join();
  EXPECT_EQ(state_of(w), Parker::EMPTY);
}

TEST(Park, ATimeoutWhoseDeadlineOverflowsWaitsForTheToken) {
  // Past the clock's range the wait has no deadline: only the token ends it.
  for (Duration timeout : {Duration::MAX, Duration::from_secs(INT64_MAX)}) {
    std::atomic<bool> granted{false};
    Handoff handoff;
    std::thread waiter([&] {
      handoff.publish();
      thread::park_timeout(timeout);
      EXPECT_TRUE(granted.load()) << "returned before the token, timeout " << timeout.as_secs();
    });
    Thread w = handoff.take();
    thread::sleep(Duration::from_millis(20));
    granted = true;
    w.unpark();
    waiter.join();
    EXPECT_EQ(state_of(w), Parker::EMPTY);
  }
}

TEST(Park, PingPongLosesNoToken) {
  // Each round: the main thread unparks the worker, which answers by
  // unparking the main thread. A lost token would hang the test.
  constexpr int ROUNDS = 2000;
  Thread main = thread::current::current();
  std::atomic<int> turn{0};
  Handoff handoff;
  std::thread worker([&] {
    handoff.publish();
    for (int i = 1; i <= ROUNDS; i++) {
      while (turn.load() != 2 * i - 1) thread::park();
      turn.store(2 * i);
      main.unpark();
    }
  });
  Thread w = handoff.take();
  for (int i = 1; i <= ROUNDS; i++) {
    turn.store(2 * i - 1);
    w.unpark();
    while (turn.load() != 2 * i) thread::park();
  }
  worker.join();
  EXPECT_EQ(turn.load(), 2 * ROUNDS);
}

TEST(PanicGuardDeathTest, APanicThroughTheParkingCodeAborts) {
  EXPECT_EXIT(
      {
        auto r = nolm::std::panic::catch_unwind([] {
          thread::PanicGuard guard;
          nolm::core::panicking::panic("inside the parker");
        });
        (void)r;
      },
      testing::KilledBySignal(SIGABRT),
      "fatal runtime error: an irrecoverable error occurred while synchronizing threads, "
      "aborting\n");
  // Disarmed on the normal path: nothing happens.
  {
    thread::PanicGuard guard;
    guard.disarm();
  }
}

}  // namespace
