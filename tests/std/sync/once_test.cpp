// Once: exactly one run under contention, the queued bit, poisoning by an
// unwinding or poisoned run, forcing, and the Debug forms.
//
// Panics do not unwind in this test binary, so a C++ exception thrown from
// the closure stands in for an unwinding panic: it passes through the
// library's frames the same way and runs the same destructors.
#include "std/src/sync/once.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/panic.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

using nolm::u32;
using nolm::std::sync::Once;
using nolm::std::sync::OnceState;
namespace state = nolm::std::sys::sync::once::futex;

// EXPECT_THROW needs only the type, so the exception has no content.
struct Unwind {};

// Returns the state and the queued bit together. Comparing the result with a bare state therefore
// also proves that the queued bit is clear.
u32 word(const Once& once) {
  return once.inner().state_and_queued.load(std::memory_order_acquire);
}

// Spins until some thread sleeps on the once.
void until_queued(const Once& once) {
  while ((word(once) & state::QUEUED) == 0) std::this_thread::yield();
}

TEST(Once, RacingCallersRunTheClosureOnceAndReturnAfterIt) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    Once once;
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
    std::atomic<int> ready{0};
    // The threads only count early returns; the main thread asserts after the joins, when the
    // total is final.
    std::atomic<int> returned_early{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        once.call_once([&] {
          runs.fetch_add(1);
          finished.store(true);
        });
        // The flag is set as the last step of the closure, so a caller that still reads false here
        // came back before the run had ended.
        if (!finished.load()) returned_early.fetch_add(1);
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(runs.load(), 1) << "round " << round;
    ASSERT_EQ(returned_early.load(), 0) << "round " << round;
    ASSERT_EQ(word(once), state::COMPLETE);
  }
}

TEST(Once, SleepersSetTheQueuedBitAndTheFinalSwapClearsIt) {
  Once once;
  EXPECT_EQ(word(once), state::INCOMPLETE);
  // Declared outside the closure because it must be joined after the run. A join inside would
  // never end: the waiter returns only when the run is over, and the run would be waiting for the
  // waiter.
  std::thread waiter;
  once.call_once([&] {
    EXPECT_EQ(word(once), state::RUNNING);
    waiter = std::thread([&] { once.wait(); });
    until_queued(once);
    EXPECT_EQ(word(once), state::RUNNING | state::QUEUED);
  });
  waiter.join();
  EXPECT_EQ(word(once), state::COMPLETE);
  EXPECT_TRUE(once.is_completed());

  // A completed once runs nothing and leaves the word alone.
  bool ran = false;
  // Both the plain and the forced call must skip their closures on a completed once; the shared
  // flag catches either one.
  once.call_once([&] { ran = true; });
  once.call_once_force([&](OnceState&) { ran = true; });
  once.wait();
  EXPECT_FALSE(ran);
  EXPECT_EQ(word(once), state::COMPLETE);
}

TEST(Once, WaitingBeforeAnyCallIsWokenByTheRun) {
  Once once;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    once.wait();
    // The run sets `done` before it ends, so a wait that returned too soon would find it false.
    EXPECT_TRUE(done.load());
  });
  until_queued(once);
  // A thread may sleep before any run exists, so the queued bit can stand beside INCOMPLETE.
  EXPECT_EQ(word(once), state::INCOMPLETE | state::QUEUED);
  once.call_once([&] {
    // Starting the run must carry the queued bit over from the INCOMPLETE word. If it were lost
    // here, the end of the run would not know that a sleeper needs waking.
    EXPECT_EQ(word(once), state::RUNNING | state::QUEUED);
    done.store(true);
  });
  waiter.join();
  EXPECT_EQ(word(once), state::COMPLETE);
}

TEST(Once, AnUnwindingClosurePoisonsAndForcingRunsAgain) {
  Once once;
  EXPECT_THROW(once.call_once([] { throw Unwind{}; }), Unwind);
  EXPECT_EQ(word(once), state::POISONED);
  EXPECT_FALSE(once.is_completed());

  bool saw_poison = false;
  // The closure is told how the previous run ended, not how its own will. It returns without
  // calling poison, so this run completes the once.
  once.call_once_force([&](OnceState& s) { saw_poison = s.is_poisoned(); });
  EXPECT_TRUE(saw_poison);
  EXPECT_TRUE(once.is_completed());
}

TEST(Once, APanickingClosurePoisonsAndThePanicPropagates) {
  Once once;
  // The error result shows that the panic went on through call_once to this catch point, after the
  // once was marked poisoned on the way.
  auto caught = nolm::std::panic::catch_unwind(
      [&] { once.call_once([] { nolm::core::panicking::panic("boom"); }); });
  ASSERT_TRUE(caught.is_err());
  EXPECT_EQ(word(once), state::POISONED);
  // The next plain call panics in turn; a forced one runs and completes.
  auto again = nolm::std::panic::catch_unwind([&] { once.call_once([] {}); });
  EXPECT_TRUE(again.is_err());
  bool saw_poison = false;
  once.call_once_force([&](OnceState& s) { saw_poison = s.is_poisoned(); });
  EXPECT_TRUE(saw_poison);
  EXPECT_TRUE(once.is_completed());
}

TEST(Once, PoisonedOncePanicsForPlainCallsAndWaits) {
  Once once;
  EXPECT_THROW(once.call_once([] { throw Unwind{}; }), Unwind);
  // The statement runs in a child process, so its abort leaves this once poisoned and usable for
  // the next check. The pattern expects the panic to name this test file, that is, the place of
  // the call and not a place inside the library.
  EXPECT_EXIT(nolm_test::without_unwinding([&] { once.call_once([] {}); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*once_test.cpp:[0-9]+:[0-9]+:\nOnce instance has previously been "
              "poisoned\n");
  EXPECT_EXIT(nolm_test::without_unwinding([&] { once.wait(); }), testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*once_test.cpp:[0-9]+:[0-9]+:\nOnce instance has previously been "
              "poisoned\n");
}

TEST(Once, ARunEndedPoisonedWakesItsWaiters) {
  // A plain waiter wakes and panics.
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                // The once and its thread are built inside the death test statement because a
                // forked child does not inherit the other threads of its parent.
                Once once;
                std::thread poisoner;
                once.call_once_force([&](OnceState& s) {
                  poisoner = std::thread([&] { once.wait(); });
                  until_queued(once);
                  // The closure itself returns normally; this call alone makes the run end
                  // poisoned. The waiter is already queued by then, so it has to be woken to see
                  // the poison.
                  s.poison();
                });
                // Keeps the child alive until the waiter's panic aborts it. If the waiter merely
                // returned, the join would finish, no SIGABRT would come and the test would fail.
                poisoner.join();
              }),
              testing::KilledBySignal(SIGABRT), "\nOnce instance has previously been poisoned\n");

  // A forcing caller that was waiting runs the closure itself.
  Once once;
  std::thread forcer;
  std::atomic<bool> forced_saw_poison{false};
  once.call_once_force([&](OnceState& s) {
    EXPECT_FALSE(s.is_poisoned());
    forcer = std::thread([&] {
      // The closure does not poison again, so this second run, made by the thread that had been
      // waiting, takes the once from POISONED to COMPLETE.
      once.call_once_force([&](OnceState& again) { forced_saw_poison = again.is_poisoned(); });
    });
    until_queued(once);
    s.poison();
  });
  forcer.join();
  EXPECT_TRUE(forced_saw_poison.load());
  EXPECT_TRUE(once.is_completed());
}

TEST(Once, ForcedWaitOutlastsPoisoningUntilAForcedRunCompletes) {
  Once once;
  std::atomic<bool> completed{false};
  std::thread waiter;
  once.call_once_force([&](OnceState& s) {
    waiter = std::thread([&] {
      // Unlike wait, which panics on a poisoned once, this call must go on waiting through the
      // first run's end. An early return would find `completed` still false.
      once.wait_force();
      EXPECT_TRUE(completed.load());
    });
    until_queued(once);
    s.poison();
  });
  // Masked because the waiter may already have woken, seen the poison and queued again, which puts
  // the queued bit next to POISONED. Comparing the whole word would depend on timing.
  EXPECT_EQ(word(once) & state::STATE_MASK, state::POISONED);
  once.call_once_force([&](OnceState& s) {
    EXPECT_TRUE(s.is_poisoned());
    completed.store(true);
  });
  // The join has to follow the second run, since nothing before that run lets the waiter return.
  waiter.join();
}

TEST(Once, DebugForms) {
  Once once;
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", once), "Once { .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", once), "Once { .. }");
  // This run ends poisoned so that the next one has something to report. The next call must be a
  // forced one, as a plain call would panic.
  once.call_once_force([](OnceState& s) {
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", s), "OnceState { poisoned: false }");
    s.poison();
  });
  once.call_once_force(
      [](OnceState& s) { EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", s), "OnceState { poisoned: true }"); });
}

}  // namespace
