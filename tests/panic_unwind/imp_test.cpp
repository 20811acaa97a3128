// Raising and catching panics: the payload round trip, catch_unwind's
// values, destructors of the frames in between, nesting, and the aborts
// for foreign exceptions and swallowed panics.
#include "panic_unwind/src/imp.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "alloc/src/boxed.h"
#include "alloc/src/boxed_any.h"
#include "alloc/src/string.h"
#include "core/src/panic/payload.h"
#include "lang/try.h"
#include "panic_unwind/src/lib.h"
#include "std/src/panic.h"
#include "std/src/panicking/panic_count.h"
#include "std/src/sync/poison/mutex.h"
#include "support/process.h"
#include "support/text.h"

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
  const auto constant = [] { return 'c'; };
  auto d = catch_unwind(constant);
  ASSERT_TRUE(d.is_ok());
  EXPECT_EQ(d.value(), 'c');
}

int plain_function() {
  return 23;
}
[[noreturn]] void plain_function_panics() {
  raise_int(24);
  __builtin_unreachable();
}

TEST(CatchUnwind, CatchesAroundAPlainFunction) {
  auto a = catch_unwind(plain_function);
  ASSERT_TRUE(a.is_ok());
  EXPECT_EQ(a.value(), 23);
  auto b = catch_unwind(plain_function_panics);
  ASSERT_TRUE(b.is_err());
  EXPECT_EQ(*b.error().downcast_ref<int>(), 24);
  EXPECT_EQ(panic_count::get_count(), 0u);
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

// The general catch path, as the exported intrinsic gives it to every catch
// point: the value built in a slot by the called function, the payload taken
// by the catch function.
template <class F>
nolm::core::result::Result<nolm::std::panic::detail::CatchValue<F>, BoxAny> general_catch(F& f) {
  using R = nolm::std::panic::detail::CatchValue<F>;
  struct Slot {
    F* f;
    std::optional<R> value;
    std::optional<BoxAny> payload;
  } slot{&f, std::nullopt, std::nullopt};
  const int rc = __nolm_try(
      [](void* data) {
        auto* s = static_cast<Slot*>(data);
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
          (*s->f)();
          s->value.emplace();
        } else {
          s->value.emplace((*s->f)());
        }
      },
      &slot,
      [](void* data, void* exception) {
        static_cast<Slot*>(data)->payload.emplace(
            nolm::std::panicking::catch_unwind::cleanup(exception));
      });
  if (rc == 0) return nolm::core::result::Ok(std::move(*slot.value));
  return nolm::core::result::Err(std::move(*slot.payload));
}

enum class Shade : nolm::u16 { Dark = 3, Light = 60000 };
struct Triple {
  nolm::u32 a, b, c;
};

// A value the compiler cannot see through: returned in all of %rax, so a
// narrower result type leaves the upper bytes holding other bits.
[[gnu::noinline]] nolm::u64 opaque(nolm::u64 v) {
  asm volatile("" : "+r"(v));
  return v;
}

// A bool as the calling convention allows one to come back: the truth in
// %al, whatever bits above it.
extern "C" bool imp_test_low_bit(nolm::u64 v);
asm(R"(
        .text
        .p2align 4
        .type   imp_test_low_bit, @function
imp_test_low_bit:
        movq    %rdi, %rax
        andb    $1, %al
        ret
        .size   imp_test_low_bit, .-imp_test_low_bit
)");

template <class T>
T produce(nolm::u64 v) {
  if constexpr (std::is_same_v<T, double>) {
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  } else if constexpr (std::is_same_v<T, Triple>) {
    return Triple{nolm::u32(v), nolm::u32(v >> 16), nolm::u32(v >> 32)};
  } else if constexpr (std::is_same_v<T, nolm::alloc::string::String>) {
    const std::string digits = std::to_string(v);
    return nolm::alloc::string::String::from(Str(digits.data(), digits.size()));
  } else if constexpr (std::is_same_v<T, const int*>) {
    static const int cells[8] = {};
    return &cells[v % 8];
  } else if constexpr (std::is_same_v<T, bool>) {
    return imp_test_low_bit(v);
  } else {
    return static_cast<T>(opaque(v));
  }
}

template <class T>
std::string bytes_of(const T& v) {
  if constexpr (std::is_same_v<T, nolm::alloc::string::String>) {
    return nolm_test::text(v.as_str());
  } else if constexpr (std::is_same_v<T, nolm::Unit>) {
    return "()";
  } else {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
  }
}

struct Case {
  nolm::u64 value;
  bool panics;
  int depth;          // frames, each with a destructor, between the closure and the panic
  bool text_payload;  // a Str payload rather than an int
};

struct Dropped {
  int* drops;
  ~Dropped() { ++*drops; }
};

[[gnu::noinline]] void panic_below(const Case& c, int depth, int* drops) {
  Dropped d{drops};
  if (depth > 0) {
    panic_below(c, depth - 1, drops);
  } else {
    (void)panic_count::increase(false);
    if (c.text_payload) {
      (void)imp::panic::raise(BoxAny::from(Str("text payload")));
    } else {
      (void)imp::panic::raise(BoxAny::from(int(c.value % 1000)));
    }
  }
  asm volatile("");
}

// What one catch gave: its value or payload as bytes, and the destructors
// that ran.
struct Outcome {
  bool ok;
  std::string value;
  std::string payload;
  int drops;
  bool operator==(const Outcome&) const = default;
};

template <class Catch, class F>
Outcome outcome_of(Catch catch_fn, F& f, int& drops) {
  drops = 0;
  auto r = catch_fn(f);
  Outcome o{r.is_ok(), {}, {}, drops};
  if (r.is_ok()) {
    o.value = bytes_of(r.value());
  } else if (const int* n = r.error().template downcast_ref<int>()) {
    o.payload = "int " + std::to_string(*n);
  } else if (const Str* t = r.error().template downcast_ref<Str>()) {
    o.payload = "Str " + nolm_test::text(*t);
  } else {
    o.payload = "other";
  }
  return o;
}

// One case for a closure returning `T` (void: nothing), caught both ways.
template <class T>
void compare_case(const Case& c, int index) {
  int drops = 0;
  auto closure = [&]() -> T {
    if (c.panics) panic_below(c, c.depth, &drops);
    if constexpr (!std::is_void_v<T>) return produce<T>(c.value);
  };
  const Outcome fast = outcome_of([](auto& f) { return catch_unwind(f); }, closure, drops);
  const Outcome general = outcome_of([](auto& f) { return general_catch(f); }, closure, drops);
  ASSERT_EQ(fast, general) << "case " << index << " value " << c.value << " panics " << c.panics;
  ASSERT_EQ(fast.ok, !c.panics) << "case " << index;
  ASSERT_EQ(panic_count::get_count(), 0u) << "case " << index;
}

// catch_unwind against the general path over random closures of every
// kind of result: the values that come back in a register (with other bits
// above a narrow one), those built in a slot, and panics through frames
// with destructors.
TEST(CatchUnwind, AgreesWithTheGeneralCatchPath) {
  using String = nolm::alloc::string::String;
  constexpr void (*KINDS[])(const Case&, int) = {
      &compare_case<void>,           &compare_case<bool>,     &compare_case<nolm::i8>,
      &compare_case<nolm::u16>,      &compare_case<int>,      &compare_case<nolm::u64>,
      &compare_case<Shade>,          &compare_case<char32_t>, &compare_case<const int*>,
      &compare_case<double>,         &compare_case<Triple>,   &compare_case<String>,
      &compare_case<const nolm::i32>};
  std::mt19937_64 rng(0x5eed'ca7c);
  for (int i = 0; i < 6000; ++i) {
    const nolm::u64 bits = rng();
    const Case c{rng(), bits % 4 == 0, int((bits >> 8) % 4), ((bits >> 16) & 1) != 0};
    KINDS[(bits >> 24) % std::size(KINDS)](c, i);
    if (testing::Test::HasFatalFailure()) return;
  }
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

// Each object catches through its own copy of the catch frame: an object
// compiled without unwinding tables, linked first, leaves the other
// objects' catching intact (tests/programs/catch_frames.cpp).
TEST(CatchFrame, AnObjectWithoutUnwindTablesLeavesTheOthersCatching) {
  nolm_test::RunResult r = nolm_test::run_fixture("catch_frames");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.out, "returned 8\ncaught 7\n");
}
