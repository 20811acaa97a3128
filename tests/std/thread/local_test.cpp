// Thread-local variables declared with the program-facing macros: one value
// per thread, lazy and constant initialisation, destructors at thread exit,
// the access error during and after destruction, and the Debug and Display
// forms.
#include "std/src/thread/local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/src/panicking.h"
#include "lang/prelude.h"
#include "support/panic_message.h"
#include "support/text.h"

namespace {

using nolm::std::thread::AccessError;
using nolm::std::thread::LocalKey;

using nolm_test::text;

std::atomic<int> g_inits{0};

int counted_init() {
  g_inits.fetch_add(1);
  return 100;
}

NOLM_THREAD_LOCAL(int, LAZY_INT, counted_init());
NOLM_THREAD_LOCAL_CONST(int, CONST_INT, 5);

TEST(LocalKey, EachThreadHasItsOwnValueInitialisedOnFirstAccess) {
  g_inits = 0;
  std::vector<int> seen(3, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&seen, i] {
      for (int k = 0; k <= i; ++k) LAZY_INT.with([](int& v) { v += 1; });
      seen[i] = LAZY_INT.with([](int& v) { return v; });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen, (std::vector<int>{101, 102, 103}));
  EXPECT_EQ(g_inits.load(), 3);  // once per thread that touched it
}

TEST(LocalKey, ThreadThatNeverTouchesALazyVariableRunsNoInitialiser) {
  g_inits = 0;
  std::thread([] { CONST_INT.with([](int& v) { EXPECT_EQ(v, 5); }); }).join();
  EXPECT_EQ(g_inits.load(), 0);
}

TEST(LocalKey, TryWithGivesTheFunctionsResult) {
  std::thread([] {
    auto r = CONST_INT.try_with([](int& v) { return v * 2; });
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 10);
    auto unit = CONST_INT.try_with([](int& v) { v = 6; });
    EXPECT_TRUE(unit.is_ok());
    EXPECT_EQ(CONST_INT.with([](int& v) { return v; }), 6);
  }).join();
  // A fresh thread starts from the constant again.
  std::thread([] { EXPECT_EQ(CONST_INT.with([](int& v) { return v; }), 5); }).join();
}

TEST(LocalKey, KeysDeclaredInAFunctionAreStillPerThread) {
  static NOLM_THREAD_LOCAL(std::string, NAME, std::string("unset"));
  std::string a, b;
  std::thread t1([&] {
    NAME.with([](std::string& s) { s = "first"; });
    a = NAME.with([](std::string& s) { return s; });
  });
  t1.join();
  std::thread t2([&] { b = NAME.with([](std::string& s) { return s; }); });
  t2.join();
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "unset");
}

TEST(LocalKey, APanickingInitialiserRunsAgainOnTheNextAccess) {
  static std::atomic<int> attempts{0};
  static NOLM_THREAD_LOCAL(std::string, FLAKY,
                           attempts.fetch_add(1) == 0
                               ? (nolm::core::panicking::panic("not yet"), std::string())
                               : std::string("ready"));
  attempts.store(0);  // each run of the test starts a fresh thread and count
  std::thread([] {
    auto msg = nolm_test::panic_message([] { FLAKY.with([](std::string&) {}); });
    EXPECT_EQ(msg, "not yet");
    EXPECT_EQ(FLAKY.with([](std::string& s) { return s; }), "ready");
  }).join();
  EXPECT_EQ(attempts.load(), 2);
}

// --- destruction -----------------------------------------------------------

// What a destructor saw when it reached thread-local variables.
struct Observed {
  bool self_try_with_failed = false;
  std::optional<std::string> self_with_panic;
  bool other_dtor_var_gone = false;
  int const_value = -1;
  int lazy_plain_value = -1;
  std::vector<std::string> order;
};
Observed g_observed;

struct Probe {
  std::string name;
  bool live = true;
  explicit Probe(std::string n) : name(std::move(n)) {}
  Probe(Probe&& o) noexcept : name(std::move(o.name)) { o.live = false; }
  ~Probe();
};

NOLM_THREAD_LOCAL(Probe, OUTER, Probe("outer"));
NOLM_THREAD_LOCAL(Probe, INNER, Probe("inner"));
NOLM_THREAD_LOCAL(int, PLAIN_LAZY, 7 * 6);
NOLM_THREAD_LOCAL_CONST(int, PLAIN_CONST, 9);

Probe::~Probe() {
  if (!live) return;
  g_observed.order.push_back(name);
  if (name != "outer") return;
  // OUTER was touched first, so it is destroyed last: INNER is gone by now.
  g_observed.self_try_with_failed = OUTER.try_with([](Probe&) {}).is_err();
  g_observed.self_with_panic = nolm_test::panic_message([] { OUTER.with([](Probe&) {}); });
  g_observed.other_dtor_var_gone = INNER.try_with([](Probe&) {}).is_err();
  // Variables without a destructor stay reachable.
  g_observed.const_value = PLAIN_CONST.with([](int& v) { return v; });
  g_observed.lazy_plain_value = PLAIN_LAZY.with([](int& v) { return v; });
}

TEST(LocalKey, DestructorsRunAtThreadExitLastTouchedFirstAndSeeTheVariablesGone) {
  g_observed = Observed{};
  std::thread([] {
    OUTER.with([](Probe&) {});
    INNER.with([](Probe&) {});
    g_observed.order.push_back("body");
  }).join();
  EXPECT_EQ(g_observed.order, (std::vector<std::string>{"body", "inner", "outer"}));
  EXPECT_TRUE(g_observed.self_try_with_failed);
  EXPECT_EQ(g_observed.self_with_panic,
            "cannot access a Thread Local Storage value during or after destruction: "
            "AccessError");
  EXPECT_TRUE(g_observed.other_dtor_var_gone);
  EXPECT_EQ(g_observed.const_value, 9);
  EXPECT_EQ(g_observed.lazy_plain_value, 42);
}

// A destructor that touches a variable with a destructor for the first time
// during the exit sequence: that variable is built, and its destructor runs
// in the same sequence.
struct Late {
  bool live = true;
  Late() = default;
  Late(Late&& o) noexcept { o.live = false; }
  ~Late();
};
struct Starter {
  bool live = true;
  Starter() = default;
  Starter(Starter&& o) noexcept { o.live = false; }
  ~Starter();
};
std::vector<std::string> g_late_order;
NOLM_THREAD_LOCAL(Late, LATE, Late());
NOLM_THREAD_LOCAL(Starter, STARTER, Starter());
Late::~Late() {
  if (live) g_late_order.push_back("late");
}
Starter::~Starter() {
  if (!live) return;
  g_late_order.push_back("starter");
  LATE.with([](Late&) { g_late_order.push_back("late built"); });
}

TEST(LocalKey, AVariableFirstTouchedByADestructorIsDestroyedInTheSameExit) {
  g_late_order.clear();
  std::thread([] { STARTER.with([](Starter&) {}); }).join();
  EXPECT_EQ(g_late_order, (std::vector<std::string>{"starter", "late built", "late"}));
}

// A constant initial value for a type with a destructor: the value is
// there on first access and destroyed at thread exit.
std::atomic<int> g_tracked_drops{0};
std::atomic<int> g_tracked_last{0};
struct Tracked {
  int v;
  bool live = true;
  constexpr explicit Tracked(int value) : v(value) {}
  Tracked(Tracked&& o) noexcept : v(o.v) { o.live = false; }
  ~Tracked() {
    if (!live) return;
    g_tracked_drops.fetch_add(1);
    g_tracked_last.store(v);
  }
};
NOLM_THREAD_LOCAL_CONST(Tracked, CONST_TRACKED, Tracked(3));

TEST(LocalKey, ConstantValuesWithADestructorAreDestroyedAtThreadExit) {
  g_tracked_drops = 0;
  std::thread([] {
    EXPECT_EQ(CONST_TRACKED.with([](Tracked& t) { return t.v; }), 3);
    CONST_TRACKED.with([](Tracked& t) { t.v = 30; });
  }).join();
  std::thread([] {}).join();  // never touched: nothing to destroy
  EXPECT_EQ(g_tracked_drops.load(), 1);
  EXPECT_EQ(g_tracked_last.load(), 30);
}

// --- formatting ------------------------------------------------------------

TEST(AccessError, DisplayAndDebug) {
  AccessError e;
  EXPECT_EQ(text(NOLM_FORMAT("{}", e)), "already destroyed");
  EXPECT_EQ(text(NOLM_FORMAT("[{:>20}]", e)), "[   already destroyed]");
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", e)), "AccessError");
  EXPECT_EQ(text(NOLM_FORMAT("{:#?}", e)), "AccessError");
}

TEST(LocalKey, DebugHidesTheValue) {
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", LAZY_INT)), "LocalKey { .. }");
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", OUTER)), "LocalKey { .. }");
}

}  // namespace
