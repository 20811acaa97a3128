// EagerStorage: its state byte through a thread's life, the value's
// destructor at thread exit (through either registration path), the
// variable seen as gone from destructors, and initialisers that panic or
// reach the variable themselves.
#include "std/src/sys/thread_local/native/eager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include "core/src/panicking.h"
#include "support/panic_message.h"

namespace {

namespace tl = nolm::std::sys::thread_local_;
using tl::native::eager::EagerStorage;
using tl::native::eager::State;

// The counters are shared by all threads, because values are dropped on exiting threads and the
// totals are mostly read by the test thread after join.
std::atomic<int> g_built{0};
std::atomic<int> g_dropped{0};
std::atomic<int> g_last_dropped{-1};

struct Counted {
  int value;
  bool live = true;  // false once moved from

  explicit Counted(int v) : value(v) { g_built.fetch_add(1); }
  // A move adds nothing to g_built and marks the source dead, so a value counts as built once and
  // dropped once however often it is moved on its way into the slot.
  Counted(Counted&& o) noexcept : value(o.value) { o.live = false; }
  ~Counted() {
    if (!live) return;
    g_dropped.fetch_add(1);
    g_last_dropped.store(value);
  }
};

static_assert(std::is_trivially_destructible_v<EagerStorage<Counted>>,
              "the compiler must register no destructor for the storage");
// The state byte is padded to the value's alignment. With a 4-byte int, Counted takes 8 bytes
// aligned to 4, so the storage takes 12.
static_assert(sizeof(EagerStorage<Counted>) == sizeof(Counted) + alignof(Counted));

void reset_counts() {
  g_built = 0;
  g_dropped = 0;
  g_last_dropped = -1;
}

constinit thread_local EagerStorage<Counted> SLOT;
// The second template argument selects the registration function, here the fallback list, while
// SLOT uses the default.
constinit thread_local EagerStorage<Counted, tl::destructors::list::register_> LISTED_SLOT;

// Maps a tag type to a slot so that the typed tests run once per registration path. get() returns
// the calling thread's instance, so it has to be called inside the thread under test.
template <class Tag>
struct SlotOf;
struct ViaRegister {};
struct ViaFallbackList {};
template <>
struct SlotOf<ViaRegister> {
  static auto& get() { return SLOT; }
};
template <>
struct SlotOf<ViaFallbackList> {
  static auto& get() { return LISTED_SLOT; }
};

template <class Tag>
class EagerStorageLife : public testing::Test {};
using PathTags = testing::Types<ViaRegister, ViaFallbackList>;
TYPED_TEST_SUITE(EagerStorageLife, PathTags);

TYPED_TEST(EagerStorageLife, BuiltOnFirstAccessAndDroppedOnceAtThreadExit) {
  reset_counts();
  // Both states start at values the test does not expect, so a thread body that failed to record
  // them would be noticed.
  State before = State::Destroyed, after_first = State::Initial;
  int built_after_two = 0;
  std::thread t([&] {
    auto& slot = SlotOf<TypeParam>::get();
    before = slot.state();
    Counted* p = slot.get([] { return Counted(41); });
    after_first = slot.state();
    Counted* q = slot.get([] { return Counted(99); });  // not run: alive already
    EXPECT_EQ(p, q);
    EXPECT_EQ(q->value, 41);
    // Changing 41 to 42 in place lets the final check prove that the destructor ran on the stored
    // object itself, not on a copy of its first value.
    q->value = 42;
    built_after_two = g_built.load();
  });
  t.join();
  EXPECT_EQ(before, State::Initial);
  EXPECT_EQ(after_first, State::Alive);
  EXPECT_EQ(built_after_two, 1);
  EXPECT_EQ(g_dropped.load(), 1);
  EXPECT_EQ(g_last_dropped.load(), 42);
}

TYPED_TEST(EagerStorageLife, ThreadsHaveSeparateValues) {
  reset_counts();
  std::atomic<int> seen_a{0}, seen_b{0};
  auto body = [](int v, std::atomic<int>& seen) {
    auto& slot = SlotOf<TypeParam>::get();
    slot.get([v] { return Counted(v); });
    std::this_thread::yield();
    // The second initialiser would give 0, so reading back 1 or 2 shows that the thread's first
    // value was kept.
    seen = slot.get([] { return Counted(0); })->value;
  };
  std::thread a(body, 1, std::ref(seen_a)), b(body, 2, std::ref(seen_b));
  a.join();
  b.join();
  EXPECT_EQ(seen_a.load(), 1);
  EXPECT_EQ(seen_b.load(), 2);
  EXPECT_EQ(g_dropped.load(), 2);
}

TYPED_TEST(EagerStorageLife, AThreadThatNeverTouchesItBuildsAndDropsNothing) {
  reset_counts();
  // Reading the state alone must neither build the value nor lead to a drop at exit.
  std::thread([] { EXPECT_EQ(SlotOf<TypeParam>::get().state(), State::Initial); }).join();
  EXPECT_EQ(g_built.load(), 0);
  EXPECT_EQ(g_dropped.load(), 0);
}

// A value whose destructor looks at its own variable and at a variable
// destroyed before it.
struct Inspector {
  bool live = true;
  Inspector() = default;
  Inspector(Inspector&& o) noexcept { o.live = false; }
  // Defined further down, since the body uses INSPECTOR and FIRST_GONE, which are declared after
  // this type.
  ~Inspector();
};
constinit thread_local EagerStorage<Inspector> INSPECTOR;
constinit thread_local EagerStorage<Counted> FIRST_GONE;

// The flags and state default to failing answers. The two counts start equal, so their comparison
// means something only together with the other checks.
struct Seen {
  State own_state = State::Initial;
  bool own_get_null = false;
  bool other_get_null = false;
  int other_built_before = -1;
  int other_built_after = -1;
};
Seen g_result;

Inspector::~Inspector() {
  // A moved-from temporary must not report, or it would record the state before the thread's exit.
  if (!live) return;
  g_result.own_state = INSPECTOR.state();
  g_result.own_get_null = INSPECTOR.get() == nullptr;
  g_result.other_built_before = g_built.load();
  // If this initialiser ran, it would raise g_built, so equal counts before and after show that a
  // destroyed slot gives null without calling it.
  g_result.other_get_null = FIRST_GONE.get([] { return Counted(7); }) == nullptr;
  g_result.other_built_after = g_built.load();
}

TEST(EagerStorage, DestroyedVariablesGiveNullAndAreNeverBuiltAgain) {
  reset_counts();
  g_result = Seen{};
  std::thread([] {
    INSPECTOR.get();                            // registered first: destroyed last
    FIRST_GONE.get([] { return Counted(1); });  // destroyed first
  }).join();
  EXPECT_EQ(g_result.own_state, State::Destroyed);
  EXPECT_TRUE(g_result.own_get_null);
  EXPECT_TRUE(g_result.other_get_null);
  EXPECT_EQ(g_result.other_built_before, g_result.other_built_after);
  // The single drop is the Counted(1) in FIRST_GONE, as Inspector does not touch the counters.
  EXPECT_EQ(g_dropped.load(), 1);
}

constinit thread_local EagerStorage<Counted> FLAKY;

TEST(EagerStorage, AnInitialiserThatPanicsLeavesTheVariableUninitialised) {
  reset_counts();
  std::thread([] {
    auto msg = nolm_test::panic_message(
        [] { FLAKY.get([]() -> Counted { nolm::core::panicking::panic("no value today"); }); });
    EXPECT_EQ(msg, "no value today");
    // The state must still be Initial after the panic, so that the next get() runs its own
    // initialiser and yields 5.
    EXPECT_EQ(FLAKY.state(), State::Initial);
    EXPECT_EQ(FLAKY.get([] { return Counted(5); })->value, 5);
  }).join();
  // The panicking initialiser never constructs a Counted, so only the 5 is counted.
  EXPECT_EQ(g_built.load(), 1);
  EXPECT_EQ(g_dropped.load(), 1);
}

constinit thread_local EagerStorage<Counted> REENTERED;

// The inner call stores 1, then the outer initialiser returns 2, which replaces it and drops 1. At
// thread exit 2 is dropped, giving two drops in total.
TEST(EagerStorage, AReentrantInitialiserIsReplacedByTheOuterValue) {
  reset_counts();
  int seen = 0;
  int dropped_inside = -1;
  std::thread([&] {
    Counted* p = REENTERED.get([&] {
      REENTERED.get([] { return Counted(1); });  // the inner initialisation
      return Counted(2);
    });
    seen = p->value;
    // Read before the thread ends, because the drop at exit overwrites the last dropped value with
    // 2.
    dropped_inside = g_last_dropped.load();
  }).join();
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(dropped_inside, 1);  // the inner value was dropped when replaced
  EXPECT_EQ(g_dropped.load(), 2);
  EXPECT_EQ(g_last_dropped.load(), 2);
}

struct Defaulted {
  int v = 17;
};

TEST(EagerStorage, GetWithoutInitialiserValueInitialises) {
  // A type without a destructor works too (the library's slots use get()).
  static constinit thread_local EagerStorage<Defaulted> slot;
  // The slot has static storage, so the lambda needs no capture and names the new thread's own
  // instance. The 17 comes from the member's default initialiser.
  std::thread([] { EXPECT_EQ(slot.get()->v, 17); }).join();
}

}  // namespace
