// Scoped threads: borrowing from the spawning frame, joins inside the
// scope, the owner's wait for the last thread, the panic rules at the end
// of a scope, the running-thread count and the Debug form.
#include "std/src/thread/scoped.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "lang/prelude.h"
#include "std/src/thread/current.h"
#include "std/src/thread/functions.h"
#include "support/panic_message.h"
#include "support/text.h"

namespace {

using nolm::isize;
using nolm::Str;
using nolm::usize;
using nolm::alloc::string::String;
using nolm::std::thread::Builder;
using nolm::std::thread::Scope;
namespace thread = nolm::std::thread;

using nolm_test::text;

using nolm_test::payload_text;

TEST(Scope, ThreadsBorrowTheSpawningFrame) {
  int squares[8] = {};
  const int base = 3;
  int sum = thread::scope([&](Scope& s) {
    for (int i = 0; i < 8; ++i) {
      s.spawn([&squares, &base, i] { squares[i] = (base + i) * (base + i); });
    }
    // A joined thread's value comes back while the others may still run.
    return std::move(s.spawn([&base] { return base * 100; })).join().unwrap();
  });
  EXPECT_EQ(sum, 300);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(squares[i], (base + i) * (base + i)) << i;
}

TEST(Scope, TheOwnerReturnsOnlyAfterTheLastThreadEnds) {
  // None of the threads is joined and none can finish before the scope's
  // function has returned, so only the wait at the end of the scope can
  // account for all of them.
  constexpr int kThreads = 6;
  std::atomic<bool> gate{false};
  std::atomic<int> finished{0};
  thread::scope([&](Scope& s) {
    for (int i = 0; i < kThreads; ++i) {
      s.spawn([&] {
        while (!gate.load()) thread::yield_now();
        for (int k = 0; k < 50; ++k) thread::yield_now();
        finished.fetch_add(1);
      });
    }
    gate = true;
  });
  EXPECT_EQ(finished.load(), kThreads);
}

TEST(Scope, AnUnjoinedPanicMakesTheScopePanic) {
  std::atomic<bool> gate{false};
  std::atomic<bool> other_finished{false};
  auto message = nolm_test::panic_message([&] {
    thread::scope([&](Scope& s) {
      // The panic happens after the scope's function has returned: the
      // owner sees the flag only if it looks after its wait.
      s.spawn([&] {
        while (!gate.load()) thread::yield_now();
        NOLM_PANIC("scoped worker failed");
      });
      s.spawn([&] {
        while (!gate.load()) thread::yield_now();
        other_finished = true;
      });
      gate = true;
    });
  });
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, "a scoped thread panicked");
  EXPECT_TRUE(other_finished.load());
}

TEST(Scope, AJoinedPanicIsTheJoinersAndTheScopeEndsNormally) {
  std::string seen;
  auto message = nolm_test::panic_message([&] {
    thread::scope([&](Scope& s) {
      auto h = s.spawn([]() -> int { NOLM_PANIC("caught by the join {}", 1); });
      auto r = std::move(h).join();
      ASSERT_TRUE(r.is_err());
      seen = payload_text(r.error());
    });
  });
  EXPECT_FALSE(message.has_value()) << *message;
  EXPECT_EQ(seen, "caught by the join 1");
}

TEST(Scope, APanicOfTheScopesFunctionIsResumedAfterTheThreadsEnd) {
  std::atomic<bool> gate{false};
  std::atomic<bool> worker_done{false};
  auto message = nolm_test::panic_message([&] {
    thread::scope([&](Scope& s) {
      s.spawn([&] {
        while (!gate.load()) thread::yield_now();
        worker_done = true;
      });
      s.spawn([&] { NOLM_PANIC("worker failed too"); });
      gate = true;
      NOLM_PANIC("the function itself");
    });
  });
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, "the function itself");
  EXPECT_TRUE(worker_done.load());
}

TEST(Scope, ScopedThreadsCanSpawnIntoTheirScope) {
  std::atomic<int> ran{0};
  thread::scope([&](Scope& s) {
    s.spawn([&] {
      ran.fetch_add(1);
      s.spawn([&] { ran.fetch_add(10); });
    });
  });
  EXPECT_EQ(ran.load(), 11);
}

TEST(Scope, BuilderSettingsApplyToScopedThreads) {
  std::string name;
  thread::scope([&](Scope& s) {
    auto h = Builder().name(String::from("scoped-one")).spawn_scoped(s, [] {
      return text(*thread::current::current().name());
    });
    ASSERT_TRUE(h.is_ok());
    EXPECT_EQ(text(*h.value().thread().name()), "scoped-one");
    name = std::move(h).value().join().unwrap();
  });
  EXPECT_EQ(name, "scoped-one");
}

TEST(Scope, AFailedSpawnDoesNotKeepTheScopeWaiting) {
  bool refused = false;
  thread::scope([&](Scope& s) {
    auto h = Builder().stack_size(usize{1} << 62).spawn_scoped(s, [] {});
    refused = h.is_err();
    EXPECT_EQ(s.data().num_running_threads.load(), 0u);
  });
  EXPECT_TRUE(refused);
}

TEST(Scope, DebugShowsTheCountsAndTheOwner) {
  std::atomic<bool> gate{false};
  std::string shown;
  thread::scope([&](Scope& s) {
    s.spawn([&] {
      while (!gate.load()) thread::yield_now();
    });
    shown = text(NOLM_FORMAT("{:?}", s).as_str());
    gate = true;
  });
  const std::string id = text(NOLM_FORMAT("{:?}", thread::current::current().id()).as_str());
  EXPECT_EQ(shown,
            "Scope { num_running_threads: 1, a_thread_panicked: false, main_thread: Thread { id: " +
                id + ", name: None, .. }, .. }");
}

// A value whose every destructor call, moved-from copies included, checks
// whether its scope has already ended (the count reached 0). A moved-from
// copy keeps its pointers, as a plain C++ type with a member-wise move
// does.
struct ScopeWitness {
  const thread::scoped::ScopeData* data;
  std::atomic<int>* late;
  ~ScopeWitness() {
    if (data->num_running_threads.load() == 0) late->fetch_add(1);
  }
};

// Signals, from the thread's own exit, that the thread is completely done.
struct ExitSignal {
  std::atomic<bool>* exited = nullptr;
  ~ExitSignal() {
    if (exited != nullptr) exited->store(true);
  }
};

TEST(Scope, NothingOfAnUnjoinedThreadsResultIsDestroyedAfterTheScopeEnds) {
  // The handle goes first, so the thread's own release of its result is
  // the last one and ends the scope; every destructor of the result (and
  // of its moved-from copies) must have run before that.
  std::atomic<int> late{0};
  std::atomic<bool> gate{false};
  std::atomic<bool> exited{false};
  // Keeps the record alive until the thread is gone, for the witness.
  nolm::Option<nolm::Arc<thread::scoped::ScopeData>> keep;
  thread::scope([&](Scope& s) {
    keep = thread::scoped::internal::ScopeAccess::data(s);
    const thread::scoped::ScopeData* data = &s.data();
    {
      auto h = s.spawn([&, data] {
        static thread_local ExitSignal signal;
        signal.exited = &exited;
        while (!gate.load()) thread::yield_now();
        return ScopeWitness{data, &late};
      });
    }
    gate = true;
  });
  while (!exited.load()) thread::yield_now();
  EXPECT_EQ(late.load(), 0);
}

TEST(ScopeData, CountsOverflowPanicsAndTakesTheIncrementBack) {
  // An owner of its own, so its parker starts empty.
  thread::scoped::ScopeData data(thread::Thread::new_unnamed(thread::ThreadId::new_()));
  const auto& parker = data.main_thread.inner().parker;
  data.increment_num_running_threads();
  EXPECT_EQ(data.num_running_threads.load(), 1u);

  const usize limit = static_cast<usize>(INTPTR_MAX);
  data.num_running_threads.store(limit);
  auto message = nolm_test::panic_message([&] { data.increment_num_running_threads(); });
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, "too many running threads in thread scope");
  EXPECT_EQ(data.num_running_threads.load(), limit);

  data.num_running_threads.store(2);
  data.decrement_num_running_threads(false);
  EXPECT_FALSE(data.a_thread_panicked.load());
  EXPECT_EQ(parker.state(), parker.EMPTY) << "unparked before the count reached 0";
  data.decrement_num_running_threads(true);
  EXPECT_TRUE(data.a_thread_panicked.load());
  EXPECT_EQ(data.num_running_threads.load(), 0u);
  EXPECT_EQ(parker.state(), parker.NOTIFIED) << "the last thread out unparks the owner";
}

}  // namespace
