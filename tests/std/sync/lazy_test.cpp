// The lazily made values: LazyLock across threads, and the single-threaded
// OnceCell and LazyCell with their re-entrancy and poisoning panics.
//
// A C++ exception thrown from an initialiser stands in for an unwinding
// panic (panics do not unwind in this test binary).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/src/cell/lazy.h"
#include "core/src/cell/once.h"
#include "lang/prelude.h"
#include "std/src/sync/lazy_lock.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

using nolm::core::cell::LazyCell;
using nolm::core::cell::OnceCell;
using nolm::std::sync::LazyLock;

// An empty type of its own, so that EXPECT_THROW can't be satisfied by some other exception.
struct Unwind {};

// Counts live instances.
struct Counted {
  // Shared by all instances, so tests that rely on it set it to zero first. Declaring the copy
  // constructor suppresses an implicit move, so moves are counted as copies and the balance holds.
  static inline int live = 0;
  int value;
  explicit Counted(int v) : value(v) { ++live; }
  Counted(const Counted& o) : value(o.value) { ++live; }
  ~Counted() { --live; }
};

// Reports its destruction on descriptor 2 (seen by death tests).
struct Loud {
  // Zero marks a moved-from object, whose destructor stays silent. Only the final holder of a
  // value reports it.
  int value;
  explicit Loud(int v) : value(v) {}
  Loud(Loud&& o) noexcept : value(o.value) { o.value = 0; }
  ~Loud() {
    if (value != 0) {
      char text[] = "dropped ?\n";
      // Index 8 is the question mark, after the eight characters of "dropped ". Adding to '0'
      // gives one digit, so values must stay between 1 and 9.
      text[8] = char('0' + value);
      (void)!write(2, text, sizeof text - 1);
    }
  }
};

TEST(LazyLock, RacingForcesRunTheFunctionOnce) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> runs{0};
    // The first run returns 40 and a second would return 41, so a repeated run shows in the value
    // as well as in the counter.
    auto make = [&] { return 40 + runs.fetch_add(1); };
    LazyLock<int, decltype(make)> lazy(make);
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        // Holds each thread until all eight have started, which makes them force the value at
        // nearly the same time.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        if (*lazy != 40) wrong.fetch_add(1);
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(runs.load(), 1) << "round " << round;
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
  }
}

TEST(LazyLock, GetDebugAndDestruction) {
  Counted::live = 0;
  {
    LazyLock<Counted> forced([] { return Counted(3); });
    // get only looks: it does not run the function. The arrow on the next line does.
    EXPECT_TRUE(forced.get().is_none());
    EXPECT_EQ(forced->value, 3);
    EXPECT_EQ(forced.get()->value, 3);
    EXPECT_EQ(Counted::live, 1);

    Counted captured(8);
    auto make = [captured] { return captured.value; };
    // Three are alive: the forced value, captured itself, and the copy inside make.
    EXPECT_EQ(Counted::live, 3);
    {
      // An unforced lock destroys its function.
      LazyLock<int, decltype(make)> unforced(make);
      // The lock keeps its own copy of make, and with it a fourth instance. It goes when the lock
      // does, even though the function was never run.
      EXPECT_EQ(Counted::live, 4);
      EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", unforced), "LazyLock(<uninit>)");
    }
    EXPECT_EQ(Counted::live, 3);
    {
      // Forcing consumes the function.
      LazyLock<int, decltype(make)> lazy(make);
      EXPECT_EQ(*lazy, 8);
      // The count rose to 4 when the lock copied make. Forcing destroyed that copy and left an int
      // in its place, so it is back at 3 while the lock still exists.
      EXPECT_EQ(Counted::live, 3);
      EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", lazy), "LazyLock(8)");
    }
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(LazyLock, AnUnwindingFunctionPoisonsEveryLaterForce) {
  LazyLock<int> lazy([]() -> int { throw Unwind{}; });
  EXPECT_THROW((void)*lazy, Unwind);
  EXPECT_TRUE(lazy.get().is_none());
  // The first force has thrown and poisoned the lock. This one must panic with a message of its
  // own and not run the function again, which would throw Unwind.
  EXPECT_EXIT(nolm_test::without_unwinding([&] { (void)*lazy; }), testing::KilledBySignal(SIGABRT),
              "panicked at library/std/src/sync/lazy_lock:[0-9]+:[0-9]+:\nLazyLock instance "
              "has previously been poisoned\n");
}

TEST(OnceCell, GetOrInitRunsOnlyWhileEmpty) {
  OnceCell<int> cell;
  EXPECT_TRUE(cell.get().is_none());
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", cell), "OnceCell(<uninit>)");
  int runs = 0;
  EXPECT_EQ(cell.get_or_init([&] { return ++runs * 10; }), 10);
  // If this closure ran it would return 20, so getting 10 again shows that the stored value was
  // used.
  EXPECT_EQ(cell.get_or_init([&] { return ++runs * 10; }), 10);
  EXPECT_EQ(runs, 1);
  // A full cell refuses the new value and hands it back in the error. The stored 10 is untouched.
  auto refused = cell.set(5);
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error(), 5);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", cell), "OnceCell(10)");
  // take moves the value out and leaves the cell empty, which is why the next set succeeds.
  EXPECT_EQ(cell.take(), nolm::Some(10));
  EXPECT_TRUE(cell.set(6).is_ok());
  EXPECT_EQ(*cell.get(), 6);

  // An unwinding initialiser leaves the cell empty.
  OnceCell<int> other;
  EXPECT_THROW(other.get_or_init([]() -> int { throw Unwind{}; }), Unwind);
  EXPECT_TRUE(other.get().is_none());
  EXPECT_EQ(other.get_or_init([] { return 1; }), 1);
}

TEST(OnceCell, ReentrantInitDropsTheOuterValueAndPanics) {
  // The inner call fills the cell with 1 while the outer initialiser is still running. The outer
  // value 2 then has nowhere to go, so it is destroyed first, and the panic message follows.
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                OnceCell<Loud> cell;
                cell.get_or_init([&] {
                  cell.get_or_init([] { return Loud(1); });  // the inner value is stored
                  return Loud(2);
                });
              }),
              testing::KilledBySignal(SIGABRT),
              "^dropped 2\n.*panicked at library/core/src/cell/once:[0-9]+:[0-9]+:\nreentrant "
              "init\n");
}

TEST(LazyCell, ForcesOnceAndShowsItsState) {
  int runs = 0;
  auto make = [&] { return ++runs + 20; };
  LazyCell<int, decltype(make)> lazy(make);
  EXPECT_TRUE(lazy.get().is_none());
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", lazy), "LazyCell(<uninit>)");
  // The first force makes runs 1 and returns 21. The explicit force after it must find that value,
  // since a second run would give 22.
  EXPECT_EQ(*lazy, 21);
  EXPECT_EQ(lazy.force(), 21);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", lazy), "LazyCell(21)");

  Counted::live = 0;
  {
    LazyCell<Counted> cell([] { return Counted(4); });
    EXPECT_EQ(cell->value, 4);
    EXPECT_EQ(Counted::live, 1);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(LazyCell, ReentrantOrFailedForcesPanicPoisoned) {
  EXPECT_THROW(
      {
        LazyCell<int> failing([]() -> int { throw Unwind{}; });
        try {
          (void)*failing;
        } catch (Unwind&) {
          EXPECT_TRUE(failing.get().is_none());
          // The death test runs in a child process, so its abort leaves the handler here free to
          // go on and rethrow.
          EXPECT_EXIT(nolm_test::without_unwinding([&] { (void)*failing; }),
                      testing::KilledBySignal(SIGABRT),
                      "panicked at library/core/src/cell/lazy:[0-9]+:[0-9]+:\nLazyCell "
                      "instance has previously been poisoned\n");
          // Passing the exception on lets the outer EXPECT_THROW confirm that the first force
          // threw and that the checks in this handler were reached.
          throw;
        }
      },
      Unwind);

  EXPECT_EXIT(nolm_test::without_unwinding([] {
                // The cell's function is a plain function pointer, so its lambda can't capture.
                // Static variables can be used without capturing, and self must be set before the
                // first force.
                static LazyCell<int, int (*)()>* self;
                // Evaluating **self forces the same cell while its function is still running. That
                // is reported with the same message as a failed initialiser.
                static LazyCell<int, int (*)()> cell([] { return **self + 1; });
                self = &cell;
                (void)*cell;
              }),
              testing::KilledBySignal(SIGABRT),
              "\nLazyCell instance has previously been poisoned\n");
}

}  // namespace
