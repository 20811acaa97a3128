// Spawn hooks: where and in which order they run, inheritance by the
// threads a spawned thread spawns, `no_hooks`, panics in a hook's closure,
// spawning while the spawner's thread-locals are destroyed, and releasing
// very long hook lists.
//
// A thread's hooks stay with it for its whole life, so every case runs on
// a fresh thread of its own (a plain C++ thread, which starts without
// hooks) and leaves the test runner's threads without any.
#include "std/src/thread/spawnhook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/thread/builder.h"
#include "std/src/thread/current.h"
#include "support/panic_message.h"

namespace {

using nolm::BoxAny;
using nolm::Str;
using nolm::u64;
using nolm::alloc::string::String;
using nolm::std::thread::Builder;
using nolm::std::thread::Thread;
namespace thread = nolm::std::thread;

// Runs `f` on a new plain C++ thread and waits for it.
template <class F>
void on_fresh_thread(F f) {
  std::thread(std::move(f)).join();
}

u64 current_id() {
  return thread::current_id().as_u64();
}

class Log {
 public:
  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> entries_;
};

// A hook that logs its call (in the spawner) and its closure's run (in the
// new thread), checking that each happens on the thread it should.
auto logging_hook(Log& log, std::string name) {
  return [&log, name](const Thread& spawned) {
    const u64 spawned_id = spawned.id().as_u64();
    log.add("call " + name + (current_id() != spawned_id ? "" : " (on the new thread!)"));
    return [&log, name, spawned_id] {
      log.add("run " + name + (current_id() == spawned_id ? "" : " (not on the new thread!)"));
    };
  };
}

TEST(SpawnHook, HooksRunInTheNewThreadBeforeItsFunctionNewestFirst) {
  Log log;
  on_fresh_thread([&log] {
    thread::add_spawn_hook(logging_hook(log, "A"));
    thread::add_spawn_hook(logging_hook(log, "B"));
    thread::spawn([&log] { log.add("function"); }).join().unwrap();
  });
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{"call B", "call A", "run B", "run A", "function"}));
}

TEST(SpawnHook, HooksAreInheritedByTheThreadsASpawnedThreadSpawns) {
  std::atomic<int> outer_runs{0};
  std::atomic<int> inner_runs{0};
  on_fresh_thread([&] {
    thread::add_spawn_hook(
        [&outer_runs](const Thread&) { return [&outer_runs] { ++outer_runs; }; });
    thread::spawn([&] {
      // A grandchild runs the inherited hook.
      thread::spawn([] {}).join().unwrap();
      // A hook added here is this thread's and its descendants' only.
      thread::add_spawn_hook(
          [&inner_runs](const Thread&) { return [&inner_runs] { ++inner_runs; }; });
      thread::spawn([] { thread::spawn([] {}).join().unwrap(); }).join().unwrap();
    })
        .join()
        .unwrap();
    EXPECT_EQ(inner_runs.load(), 2);
    thread::spawn([] {}).join().unwrap();
  });
  // child, grandchild, second grandchild, its child, the last child.
  EXPECT_EQ(outer_runs.load(), 5);
  EXPECT_EQ(inner_runs.load(), 2);
}

TEST(SpawnHook, TheChildHasItsInheritedListBeforeTheClosuresRun) {
  // Each closure looks at the new thread's own list: it is already the
  // parent's, so a thread spawned from a closure would run the hooks too.
  const thread::spawnhook::SpawnHook* parent_head = nullptr;
  std::atomic<const thread::spawnhook::SpawnHook*> seen{nullptr};
  on_fresh_thread([&] {
    thread::add_spawn_hook([&seen](const Thread&) {
      return [&seen] {
        thread::spawnhook::SpawnHooks* own = thread::spawnhook::SPAWN_HOOKS.get();
        seen = own != nullptr && own->first.is_some() ? (*own->first).get() : nullptr;
      };
    });
    parent_head = (*thread::spawnhook::SPAWN_HOOKS.get()->first).get();
    thread::spawn([] {}).join().unwrap();
  });
  EXPECT_NE(parent_head, nullptr);
  EXPECT_EQ(seen.load(), parent_head);
}

TEST(SpawnHook, NoHooksSkipsThemForTheThreadAndItsDescendants) {
  std::atomic<int> calls{0};
  on_fresh_thread([&calls] {
    thread::add_spawn_hook([&calls](const Thread&) {
      ++calls;
      return [] {};
    });
    Builder()
        .no_hooks()
        .spawn([] { thread::spawn([] {}).join().unwrap(); })
        .unwrap()
        .join()
        .unwrap();
    EXPECT_EQ(calls.load(), 0);
    thread::spawn([] {}).join().unwrap();
  });
  EXPECT_EQ(calls.load(), 1);
}

TEST(SpawnHook, APanicInAHooksClosureReachesJoin) {
  std::atomic<bool> function_ran{false};
  on_fresh_thread([&function_ran] {
    thread::add_spawn_hook([](const Thread&) { return [] { NOLM_PANIC("hook refused"); }; });
    auto r = thread::spawn([&function_ran] { function_ran = true; }).join();
    ASSERT_TRUE(r.is_err());
    ASSERT_NE(r.error().downcast_ref<Str>(), nullptr);
    EXPECT_EQ(*r.error().downcast_ref<Str>(), Str("hook refused"));
  });
  EXPECT_FALSE(function_ran.load());
}

TEST(SpawnHook, AddingAHookAfterTheThreadLocalsAreGonePanics) {
  // The thread-local list is gone once its thread's destructors ran; a
  // C++ thread_local built before it is destroyed after it.
  static std::atomic<int> outcome;  // 1: panicked as expected, 2: added
  outcome = 0;
  struct LateAdder {
    ~LateAdder() {
      auto message = nolm_test::panic_message(
          [] { thread::add_spawn_hook([](const Thread&) { return [] {}; }); });
      outcome = message.has_value() && message->find("AccessError") != std::string::npos ? 1 : 2;
    }
  };
  on_fresh_thread([] {
    static thread_local LateAdder adder;
    (void)&adder;
    thread::add_spawn_hook([](const Thread&) { return [] {}; });
  });
  EXPECT_EQ(outcome.load(), 1);
}

// Spawns one thread while its own thread's destructors run, after the
// thread's hook list was destroyed.
std::atomic<int> late_hook_calls{0};
std::atomic<bool> late_function_ran{false};
struct LateSpawner {
  ~LateSpawner() {
    thread::spawn([] { late_function_ran = true; }).join().unwrap();
  }
};

TEST(SpawnHook, SpawningWhileTheSpawnersThreadLocalsAreDestroyedRunsNoHooks) {
  late_hook_calls = 0;
  late_function_ran = false;
  on_fresh_thread([] {
    static thread_local LateSpawner spawner;
    (void)&spawner;
    thread::add_spawn_hook([](const Thread&) {
      ++late_hook_calls;
      return [] {};
    });
    thread::spawn([] {}).join().unwrap();
  });
  EXPECT_TRUE(late_function_ran.load());
  EXPECT_EQ(late_hook_calls.load(), 1);  // the spawn in the thread's body only
}

// Counts the destruction of a hook (moved-from copies do not count).
struct CountedHook {
  std::atomic<int>* drops;
  explicit CountedHook(std::atomic<int>* d) : drops(d) {}
  CountedHook(CountedHook&& o) noexcept : drops(o.drops) { o.drops = nullptr; }
  ~CountedHook() {
    if (drops != nullptr) drops->fetch_add(1, std::memory_order_relaxed);
  }
  auto operator()(const Thread&) const {
    return [] {};
  }
};

TEST(SpawnHook, AHundredThousandHooksAreReleasedOnASmallStack) {
  constexpr int kHooks = 100'000;
  std::atomic<int> drops{0};
  std::atomic<int> child_drops{-1};
  // The list is released when this thread's thread-locals are destroyed,
  // on a stack far too small for one frame per node.
  auto h = Builder().no_hooks().stack_size(64 * 1024).spawn([&] {
    for (int i = 0; i < kHooks / 2; ++i) thread::add_spawn_hook(CountedHook(&drops));
    // The child shares the older half of the list; its end releases only
    // its own reference and none of the nodes.
    thread::spawn([] {}).join().unwrap();
    child_drops = drops.load();
    for (int i = 0; i < kHooks / 2; ++i) thread::add_spawn_hook(CountedHook(&drops));
  });
  std::move(h).unwrap().join().unwrap();
  EXPECT_EQ(child_drops.load(), 0);
  EXPECT_EQ(drops.load(), kHooks);
}

TEST(SpawnHook, AListOwnedBySeveralHoldersLivesUntilTheLastLetsGo) {
  std::atomic<int> drops{0};
  {
    thread::spawnhook::SpawnHooks first;
    for (int i = 0; i < 3; ++i) {
      auto hook = thread::spawnhook::BoxedSpawnHook::from(CountedHook(&drops));
      const thread::spawnhook::SpawnHook* next =
          first.first.is_some() ? (*first.first.take()).into_raw() : nullptr;
      first.first = nolm::Arc<thread::spawnhook::SpawnHook>::make(std::move(hook), next);
    }
    {
      thread::spawnhook::SpawnHooks second(first.first);
      EXPECT_EQ(nolm::Arc<thread::spawnhook::SpawnHook>::strong_count(*second.first), 2u);
    }
    EXPECT_EQ(drops.load(), 0);
  }
  EXPECT_EQ(drops.load(), 3);
}

}  // namespace
