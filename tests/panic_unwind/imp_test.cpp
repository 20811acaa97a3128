// Raising and catching panics: the payload round trip, catch_unwind's
// values, destructors of the frames in between, nesting, and the aborts
// for foreign exceptions and swallowed panics.
#include "panic_unwind/src/imp.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>

#include "alloc/src/boxed.h"
#include "alloc/src/boxed_any.h"
#include "core/src/panic/payload.h"
#include "lang/try.h"
#include "panic_unwind/src/lib.h"
#include "std/src/panic.h"
#include "std/src/panicking/panic_count.h"
#include "std/src/sync/poison/mutex.h"
#include "support/process.h"

namespace {

using nolm::BoxAny;
using nolm::Str;
namespace imp = nolm::panic_unwind::imp;
namespace panic_count = nolm::std::panicking::panic_count;
using nolm::std::panic::catch_unwind;

// A payload for `__nolm_start_panic` that remembers the box it handed out.
struct RecordingPayload {
  int value;
  const void* boxed = nullptr;

  nolm::core::fmt::Result fmt(nolm::core::fmt::Formatter& f) const {
    return f.write_str(Str("recording"));
  }
  BoxAny take_box() {
    BoxAny b = BoxAny::from(value);
    boxed = b.data();
    return b;
  }
  nolm::AnyRef get() { return nolm::AnyRef::of(value); }
};

// Raises like a resumed panic: counted, no hook.
[[gnu::noinline]] void start_panic(RecordingPayload& p) {
  (void)panic_count::increase(false);
  nolm::PanicPayload erased = nolm::PanicPayload::of(p);
  nolm::u32 code = __nolm_start_panic(&erased);
  FAIL() << "raise returned " << code;
}

[[gnu::noinline]] void raise_int(int v) {
  (void)panic_count::increase(false);
  (void)imp::panic::raise(BoxAny::from(v));
  ADD_FAILURE() << "raise returned";
}

TEST(PanicUnwind, CatchReturnsExactlyTheBoxThatTakeBoxMade) {
  RecordingPayload payload{41};
  auto r = catch_unwind([&] { start_panic(payload); });
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().data(), payload.boxed);
  ASSERT_NE(r.error().downcast_ref<int>(), nullptr);
  EXPECT_EQ(*r.error().downcast_ref<int>(), 41);
  EXPECT_FALSE(nolm::std::panicking::panicking());
  EXPECT_EQ(panic_count::get_count(), 0u);
}

TEST(PanicUnwind, TextPayloadsKeepTheirType) {
  auto r = catch_unwind([] {
    (void)panic_count::increase(false);
    (void)imp::panic::raise(BoxAny::from(Str("boom")));
  });
  ASSERT_TRUE(r.is_err());
  EXPECT_FALSE(r.error().is<int>());
  ASSERT_TRUE(r.error().is<Str>());
  EXPECT_TRUE(*r.error().downcast_ref<Str>() == Str("boom"));
}

TEST(PanicUnwind, RaisingAndCatchingFreesTheExceptionAndThePayload) {
  auto one_round = [] {
    auto r = catch_unwind([] { raise_int(3); });
    ASSERT_TRUE(r.is_err());
  };
  one_round();  // first-use allocations of the unwinder happen here
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 2000; ++i) one_round();
  const size_t after = mallinfo2().uordblks;
  // 2000 leaked objects would be at least 2000 * 56 bytes.
  EXPECT_LT(after, before + 2000 * 56 / 4);
}

TEST(CatchUnwind, ReturnsTheValueWhenNothingPanics) {
  auto a = catch_unwind([] { return 17; });
  ASSERT_TRUE(a.is_ok());
  EXPECT_EQ(a.value(), 17);

  int calls = 0;
  auto b = catch_unwind([&] { ++calls; });
  ASSERT_TRUE(b.is_ok());
  EXPECT_EQ(calls, 1);

  auto c = catch_unwind([] { return nolm::make_box(99); });
  ASSERT_TRUE(c.is_ok());
  EXPECT_EQ(*c.value(), 99);

  // A callable passed as an lvalue is called in place, not copied.
  struct Counter {
    int n = 0;
    int operator()() { return ++n; }
  } counter;
  ASSERT_TRUE(catch_unwind(counter).is_ok());
  EXPECT_EQ(counter.n, 1);
}

struct Tracked {
  int* drops;
  bool* saw_panicking;
  ~Tracked() {
    ++*drops;
    *saw_panicking = nolm::std::panicking::panicking();
  }
};

[[gnu::noinline]] void frame3(int* drops, bool* p) {
  Tracked t{drops, p};
  raise_int(8);
}
[[gnu::noinline]] void frame2(int* drops, bool* p) {
  Tracked t{drops, p};
  frame3(drops, p);
  asm volatile("");
}
[[gnu::noinline]] void frame1(int* drops, bool* p) {
  Tracked t{drops, p};
  frame2(drops, p);
  asm volatile("");
}

TEST(CatchUnwind, DestructorsOfTheFramesInBetweenRun) {
  int drops = 0;
  bool saw_panicking = false;
  auto r = catch_unwind([&] { frame1(&drops, &saw_panicking); });
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(drops, 3);
  EXPECT_TRUE(saw_panicking);  // the panic was still in progress
  EXPECT_FALSE(nolm::std::panicking::panicking());
}

TEST(CatchUnwind, AGuardDroppedByThePanicPoisonsItsMutex) {
  nolm::std::sync::poison::mutex::Mutex<int> m(0);
  auto r = catch_unwind([&] {
    auto g = m.lock().unwrap();
    *g = 1;
    raise_int(9);
  });
  ASSERT_TRUE(r.is_err());
  EXPECT_TRUE(m.is_poisoned());
}

// The catch function runs outside the catch record: a panic out of it
// goes on to the next catch.
TEST(NolmTry, APanicInTheCatchFunctionPassesOn) {
  struct State {
    int first = 0;
  } state;
  auto outer = catch_unwind([&] {
    int rc = __nolm_try([](void*) { raise_int(1); }, &state,
                        [](void* data, void* exception) {
                          BoxAny p = nolm::std::panicking::catch_unwind::cleanup(exception);
                          static_cast<State*>(data)->first = *p.downcast_ref<int>();
                          raise_int(2);
                        });
    ADD_FAILURE() << "__nolm_try returned " << rc;
  });
  EXPECT_EQ(state.first, 1);
  ASSERT_TRUE(outer.is_err());
  EXPECT_EQ(*outer.error().downcast_ref<int>(), 2);
  EXPECT_FALSE(nolm::std::panicking::panicking());
}

TEST(NolmTry, ReportsWhetherTheCatchFunctionRan) {
  int ran = 0;
  EXPECT_EQ(__nolm_try([](void* d) { *static_cast<int*>(d) = 10; }, &ran,
                       [](void*, void*) { std::abort(); }),
            0);
  EXPECT_EQ(ran, 10);
}

TEST(PanicUnwindAbort, ForeignExceptionReachingACatch) {
  auto r = nolm_test::run_fixture("unwind_abort", {.args = {"foreign"}});
  EXPECT_TRUE(r.signaled() && r.term_signal() == SIGABRT) << r.describe();
  EXPECT_EQ(r.err, "fatal runtime error: Nolm cannot catch foreign exceptions, aborting\n");
  EXPECT_EQ(r.out, "");
}

TEST(PanicUnwindAbort, PanicSwallowedByCxxCatchAll) {
  auto r = nolm_test::run_fixture("unwind_abort", {.args = {"swallowed"}});
  EXPECT_TRUE(r.signaled() && r.term_signal() == SIGABRT) << r.describe();
  EXPECT_EQ(r.err, "caught by C++\nfatal runtime error: Nolm panics must be rethrown, aborting\n");
}

TEST(PanicUnwindAbort, PanicOfAnotherRuntimeCopy) {
  auto r = nolm_test::run_fixture("unwind_abort", {.args = {"other-runtime"}});
  EXPECT_TRUE(r.signaled() && r.term_signal() == SIGABRT) << r.describe();
  EXPECT_EQ(r.err, "fatal runtime error: Nolm cannot catch foreign exceptions, aborting\n");
}

}  // namespace
