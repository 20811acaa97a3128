// The panic handler: payloads, the hook store, the default report, the
// backtrace style and the abort paths. Panics are caught with
// `catch_unwind`; whole-process behaviour (the thread name "main", the
// first-panic note, the environment read once) runs in
// tests/programs/rt_panics.
#include "std/src/panicking.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/panic.h"
#include "std/src/panic/hook.h"
#include "std/src/panicking/payloads.h"
#include "support/no_unwind.h"
#include "support/process.h"
#include "support/text.h"

namespace {

using nolm::AnyRef;
using nolm::BoxAny;
using nolm::Location;
using nolm::PanicPayload;
using nolm::Str;
using nolm::alloc::string::String;
using nolm::std::panic::BacktraceStyle;
using nolm::std::panic::PanicHookInfo;
namespace panicking = nolm::std::panicking;
namespace panic_count = nolm::std::panicking::panic_count;

using nolm_test::text;

template <class T>
std::string display(const T& value) {
  return text(NOLM_FORMAT("{}", value).as_str());
}
template <class T>
std::string debug(const T& value) {
  return text(NOLM_FORMAT("{:?}", value).as_str());
}

// The text of a caught payload.
std::string text_of(const BoxAny& payload) {
  return text(panicking::payload_as_str(AnyRef::of_box(payload)));
}

// Both text types give their own characters; another type gives a fixed placeholder instead of an
// error.
TEST(PayloadAsStr, TextsAndOtherTypes) {
  Str view = "a view";
  String owned = String::from(Str("owned"));
  int number = 5;
  EXPECT_EQ(text(panicking::payload_as_str(AnyRef::of(view))), "a view");
  EXPECT_EQ(text(panicking::payload_as_str(AnyRef::of(owned))), "owned");
  EXPECT_EQ(text(panicking::payload_as_str(AnyRef::of(number))), "Box<dyn Any>");
}

// An argument that counts how often it is formatted.
struct Counted {
  // A pointer, because formatting sees the argument as const and the count must still reach the
  // test.
  int* count;
};

}  // namespace

// The specialization has to stand in a namespace that encloses the primary template, so the
// unnamed namespace is closed before it and opened again after it. It must also come before the
// first use that formats a Counted.
template <>
struct nolm::core::fmt::Display<Counted> {
  static Result fmt(const Counted& c, Formatter& f) {
    ++*c.count;
    return f.write_str("counted");
  }
};

namespace {

TEST(Payloads, StaticStrRefersToItsText) {
  Str text = "static text";
  panicking::panic_handler::StaticStrPayload p(text);
  PanicPayload erased = PanicPayload::of(p);
  ASSERT_TRUE(erased.as_str().is_some());
  // Addresses are compared, not characters: the payload must refer to the original text and not to
  // a copy.
  EXPECT_EQ((*erased.as_str()).data(), text.data());
  EXPECT_EQ(display(erased), "static text");
  ASSERT_NE(erased.get().downcast_ref<Str>(), nullptr);
  // take_box hands over a raw box, and from_raw makes `boxed` its owner, which frees it at the end
  // of the test.
  BoxAny boxed = BoxAny::from_raw(erased.take_box());
  ASSERT_TRUE(boxed.is<Str>());
  EXPECT_EQ(boxed.downcast_ref<Str>()->data(), text.data());
}

// The count traces the work: 0 after construction, 1 after the first display, 2 after `get`, which
// keeps its string. The later display and take_box use that string, so the count stays at 2.
TEST(Payloads, FormatStringFormatsOnceAndOnlyWhenAsked) {
  int count = 0;
  Counted c{&count};
  // The record must outlive the payload, as the handler's does.
  auto run = [&](const nolm::core::fmt::Arguments& args) {
    panicking::panic_handler::FormatStringPayload p(args);
    PanicPayload erased = PanicPayload::of(p);
    // There is no ready text to lend out before formatting, so as_str answers none instead of
    // formatting behind the caller's back.
    EXPECT_TRUE(erased.as_str().is_none());
    EXPECT_EQ(count, 0);
    // Display before formatting formats the arguments on the spot.
    EXPECT_EQ(display(erased), "x counted y");
    EXPECT_EQ(count, 1);
    const String* first = erased.get().downcast_ref<String>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(first->as_str()), "x counted y");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(display(erased), "x counted y");
    BoxAny boxed = BoxAny::from_raw(erased.take_box());
    EXPECT_EQ(count, 2);  // the string made by `get` is reused
    ASSERT_TRUE(boxed.is<String>());
    EXPECT_EQ(text_of(boxed), "x counted y");
    // An empty string stays behind.
    const String* after = erased.get().downcast_ref<String>();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->as_str().size(), 0u);
  };
  // The argument record is a temporary that lives until this full expression ends. Passing it
  // straight to `run` keeps it valid for the payload's whole life.
  run(NOLM_FORMAT_ARGS("x {} y", c));
}

TEST(Payloads, RewrapBoxHandsBackTheSameBox) {
  BoxAny original = BoxAny::from(String::from(Str("inside")));
  // The address is noted before the move; equal addresses at the end show that the box was passed
  // on and not wrapped in another one.
  void* data = original.data();
  panicking::resume_unwind_payload::RewrapBox p(std::move(original));
  PanicPayload erased = PanicPayload::of(p);
  // The box holds a String, yet neither as_str nor display looks inside it; display gives the
  // placeholder.
  EXPECT_TRUE(erased.as_str().is_none());
  EXPECT_EQ(display(erased), "Box<dyn Any>");
  EXPECT_EQ(erased.get().data(), data);
  BoxAny back = BoxAny::from_raw(erased.take_box());
  EXPECT_EQ(back.data(), data);
}

TEST(Payloads, BeginPanicPayloadHoldsItsValueUntilTaken) {
  panicking::begin_panic_payload::Payload<Str> p(Str("begun"));
  PanicPayload erased = PanicPayload::of(p);
  // as_str answers none even though the value is a Str, while display still finds the text.
  // Callers must not take none to mean that there is no text.
  EXPECT_TRUE(erased.as_str().is_none());
  EXPECT_EQ(display(erased), "begun");
  EXPECT_EQ(text(*erased.get().downcast_ref<Str>()), "begun");
  BoxAny boxed = BoxAny::from_raw(erased.take_box());
  EXPECT_EQ(text_of(boxed), "begun");
}

// The statement runs in a child process, so the abort does not end the test program. The first
// take succeeds and leaves the payload empty; the `get` after it has no value to refer to and
// aborts.
TEST(PayloadsDeathTest, AnEmptiedBeginPanicPayloadAborts) {
  EXPECT_EXIT(
      {
        panicking::begin_panic_payload::Payload<Str> p(Str("once"));
        PanicPayload erased = PanicPayload::of(p);
        (void)BoxAny::from_raw(erased.take_box());
        (void)erased.get();
      },
      testing::KilledBySignal(SIGABRT), "");
}

// What a custom hook saw.
struct Seen {
  // The calls add up, while the other fields are overwritten each time and so describe the latest
  // call.
  int calls = 0;
  std::string text;
  std::string location;
  bool can_unwind = false;
  nolm::usize count_in_hook = 0;
};

// Installs a hook recording into `seen`; the store is back to the default
// when the guard goes.
struct RecordingHook {
  // The hook keeps the bare pointer, so `seen` must outlive the guard. Tests declare it first,
  // which destroys it last.
  explicit RecordingHook(Seen* seen) {
    nolm::std::panic::set_hook([seen](const PanicHookInfo& info) {
      seen->calls += 1;
      seen->text = text(info.payload_as_str());
      seen->location = display(info.location());
      seen->can_unwind = info.can_unwind();
      seen->count_in_hook = panic_count::get_count();
    });
  }
  ~RecordingHook() { (void)nolm::std::panic::take_hook(); }
};

TEST(Hook, ACustomHookSeesThePanicAndTheCatchRestoresTheCounts) {
  Seen seen;
  RecordingHook hook(&seen);
  // This must stay on the line directly above the panic, because the expected location is this
  // line plus one.
  Location expected_location = Location::caller();
  auto r = nolm::std::panic::catch_unwind([] { NOLM_PANIC("value {}", 42); });
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(text_of(r.error()), "value 42");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.text, "value 42");
  const std::string where =
      text(expected_location.file) + ":" + std::to_string(expected_location.line + 1) + ":";
  EXPECT_EQ(seen.location.rfind(where, 0), 0u) << seen.location;
  EXPECT_TRUE(seen.can_unwind);
  // The count is raised before the hook runs and lowered by the catch, so the hook sees 1 and the
  // code after the catch sees 0.
  EXPECT_EQ(seen.count_in_hook, 1u);
  EXPECT_EQ(panic_count::get_count(), 0u);
  // The always-abort flag shares this number with the count, so its bit is masked out before the
  // comparison.
  EXPECT_EQ(panic_count::GLOBAL_PANIC_COUNT.load() & ~panic_count::ALWAYS_ABORT_FLAG, 0u);
  EXPECT_FALSE(nolm::std::thread::panicking());
}

TEST(Hook, ResumeUnwindRaisesTheSamePayloadWithoutTheHook) {
  Seen seen;
  RecordingHook hook(&seen);
  auto first = nolm::std::panic::catch_unwind([] { NOLM_PANIC("only once"); });
  ASSERT_TRUE(first.is_err());
  // The address is read while `first` still owns the payload. The same address after the second
  // catch shows that the very same box was raised again, not a copy of it.
  void* data = first.error().data();
  BoxAny payload = std::move(first).error();
  auto second =
      nolm::std::panic::catch_unwind([&] { nolm::std::panic::resume_unwind(std::move(payload)); });
  ASSERT_TRUE(second.is_err());
  EXPECT_EQ(second.error().data(), data);
  EXPECT_EQ(text_of(second.error()), "only once");
  // Still 1 from the original panic: resuming does not call the hook. The panic count must
  // nevertheless balance, and it is back at 0 after the second catch.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(panic_count::get_count(), 0u);
}

TEST(Hook, TakeHookReturnsTheInstalledHookAndRestoresTheDefault) {
  Seen seen;
  nolm::std::panic::set_hook([&seen](const PanicHookInfo&) { seen.calls += 1; });
  nolm::std::panic::BoxedHook taken = nolm::std::panic::take_hook();
  static constexpr Location loc = Location::at("here.cpp", 1, 2);
  Str text = "direct";
  // Calling the hook by hand starts no panic, so nothing unwinds and no count moves.
  taken(PanicHookInfo(AnyRef::of(text), loc, true, false));
  EXPECT_EQ(seen.calls, 1);

  // The store holds the default again: a panic is reported on descriptor 2.
  testing::internal::CaptureStderr();
  auto r = nolm::std::panic::catch_unwind([] { NOLM_PANIC("default again"); });
  // The capture is ended before the assertions, so a failing one cannot leave descriptor 2
  // redirected for later tests.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_NE(err.find(":\ndefault again\n"), std::string::npos) << err;
}

TEST(Hook, DefaultReportInThisThread) {
  // No program entry ran in this process, so no thread is "main".
  testing::internal::CaptureStderr();
  static constexpr Location loc = Location::at("file.cpp", 7, 9);
  Str text = "reported";
  // The last argument forbids a backtrace, which keeps the report to the location and the text, so
  // the output can be compared exactly.
  panicking::default_hook(PanicHookInfo(AnyRef::of(text), loc, true, true));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "\nthread '<unnamed>' (" + std::to_string(syscall(SYS_gettid)) +
                     ") panicked at file.cpp:7:9:\nreported\n");
}

// Calls set_hook while this thread unwinds from another panic, inside a
// catch of its own so the second panic does not leave the destructor.
struct SetsHookWhileUnwinding {
  std::string* message;
  nolm::usize* count;
  ~SetsHookWhileUnwinding() noexcept(false) {
    // set_hook has to panic before it stores the empty hook; otherwise the recording hook would
    // miss the second call that the test expects.
    auto r = nolm::std::panic::catch_unwind(
        [] { nolm::std::panic::set_hook([](const PanicHookInfo&) {}); });
    *message = r.is_err() ? text_of(r.error()) : "no panic";
    *count = panic_count::get_count();
  }
};

// The outer panic raises the count to 1 and calls the hook, then unwinding destroys `guard`. Its
// set_hook panics in turn: count 2, second hook call. The inner catch brings the count back to 1,
// the outer one to 0.
TEST(Hook, ChangingTheHookWhilePanickingPanics) {
  Seen seen;
  RecordingHook hook(&seen);
  std::string message;
  nolm::usize count_after_inner = 0;
  auto r = nolm::std::panic::catch_unwind([&] {
    // Declared before the panic, so that unwinding runs its destructor; this is the moment when
    // the thread counts as panicking.
    SetsHookWhileUnwinding guard{&message, &count_after_inner};
    NOLM_PANIC("outer");
  });
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(text_of(r.error()), "outer");
  EXPECT_EQ(message, "cannot modify the panic hook from a panicking thread");
  EXPECT_EQ(count_after_inner, 1u);  // the outer panic still unwinding
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.count_in_hook, 2u);  // the inner one ran its hook at count 2
  // The second call overwrote the location, so this is the inner panic's place, which lies in the
  // library and not in this test.
  EXPECT_EQ(seen.location.rfind("library/std/src/panicking:", 0), 0u) << seen.location;
  EXPECT_EQ(panic_count::get_count(), 0u);
}

TEST(PanicHookInfo, DisplayShowsTextPayloadsOnly) {
  static constexpr Location loc = Location::at("src/a.cpp", 3, 4);
  Str view = "view text";
  String owned = String::from(Str("owned text"));
  int other = 1;
  EXPECT_EQ(display(PanicHookInfo(AnyRef::of(view), loc, true, false)),
            "panicked at src/a.cpp:3:4:\nview text");
  EXPECT_EQ(display(PanicHookInfo(AnyRef::of(owned), loc, true, false)),
            "panicked at src/a.cpp:3:4:\nowned text");
  // Without text the line ends after the column, with no colon and no empty second line.
  EXPECT_EQ(display(PanicHookInfo(AnyRef::of(other), loc, true, false)),
            "panicked at src/a.cpp:3:4");
  EXPECT_EQ(debug(PanicHookInfo(AnyRef::of(view), loc, false, true)),
            "PanicHookInfo { payload: Any { .. }, location: Location { file: \"src/a.cpp\", "
            "line: 3, column: 4 }, can_unwind: false, force_no_backtrace: true }");
}

TEST(PanicInfo, Display) {
  static constexpr Location loc = Location::at("b.cpp", 10, 2);
  auto check = [&](const nolm::core::fmt::Arguments& args) {
    // The info holds pointers to the arguments and the location, so both must outlive it. `args`
    // does, as a temporary of the call to `check`.
    nolm::PanicInfo info{&args, &loc, true, false};
    EXPECT_EQ(display(info), "panicked at b.cpp:10:2:\nn = 3");
  };
  check(NOLM_FORMAT_ARGS("n = {}", 3));
}

// Restores the environment variable and the style cache.
class BacktraceStyleTest : public testing::Test {
 protected:
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  void SetUp() override {
    const char* v = getenv("NOLM_BACKTRACE");
    had_ = v != nullptr;
    if (had_) saved_ = v;
    saved_cache_ = nolm::std::panic::SHOULD_CAPTURE.load();
  }
  // Runs after a failed ASSERT too, so neither a changed variable nor a forced cache value reaches
  // later tests.
  void TearDown() override {
    if (had_) {
      setenv("NOLM_BACKTRACE", saved_.c_str(), 1);
    } else {
      unsetenv("NOLM_BACKTRACE");
    }
    nolm::std::panic::SHOULD_CAPTURE.store(saved_cache_);
  }
  // Tells an unset variable from an empty one. The difference matters: unset means Off, empty
  // means Short.
  bool had_ = false;
  std::string saved_;
  nolm::u8 saved_cache_ = 0;
};

TEST_F(BacktraceStyleTest, TheEnvironmentDecidesOnceAndSetOverrides) {
  struct Case {
    const char* value;  // null: unset
    BacktraceStyle style;
  };
  // Unset and "0" turn backtraces off and exactly "full" gives the long form. Other values count
  // as Short, including the empty string and "FULL", since the comparison respects case.
  const Case cases[] = {
      {nullptr, BacktraceStyle::Off}, {"0", BacktraceStyle::Off},   {"full", BacktraceStyle::Full},
      {"", BacktraceStyle::Short},    {"1", BacktraceStyle::Short}, {"FULL", BacktraceStyle::Short},
  };
  for (const Case& c : cases) {
    // Zero means "not read yet"; without this reset the first case's answer would be returned for
    // the rest.
    nolm::std::panic::SHOULD_CAPTURE.store(0);
    if (c.value == nullptr) {
      unsetenv("NOLM_BACKTRACE");
    } else {
      setenv("NOLM_BACKTRACE", c.value, 1);
    }
    auto style = nolm::std::panic::get_backtrace_style();
    ASSERT_TRUE(style.is_some());
    EXPECT_EQ(*style, c.style) << (c.value ? c.value : "(unset)");
    // The cache holds the style plus one, which keeps 0 free for the unread state.
    EXPECT_EQ(nolm::std::panic::SHOULD_CAPTURE.load(), static_cast<nolm::u8>(c.style) + 1);
    // Cached: a changed variable is not read again.
    setenv("NOLM_BACKTRACE", c.style == BacktraceStyle::Full ? "0" : "full", 1);
    // The variable was just changed to a value that would give another style, so an equal answer
    // can only come from the cache.
    EXPECT_EQ(*nolm::std::panic::get_backtrace_style(), c.style);
  }
  nolm::std::panic::set_backtrace_style(BacktraceStyle::Full);
  EXPECT_EQ(*nolm::std::panic::get_backtrace_style(), BacktraceStyle::Full);
  nolm::std::panic::set_backtrace_style(BacktraceStyle::Off);
  EXPECT_EQ(*nolm::std::panic::get_backtrace_style(), BacktraceStyle::Off);
  // 9 is no style plus one. A number outside the known range yields none and is not mapped to some
  // style.
  nolm::std::panic::SHOULD_CAPTURE.store(9);
  EXPECT_TRUE(nolm::std::panic::get_backtrace_style().is_none());
}

TEST(PanicAbortDeathTest, AlwaysAbortReportsWithoutTheHook) {
  EXPECT_EXIT(
      {
        panic_count::set_always_abort();
        NOLM_PANIC("in a child {}", 7);
      },
      testing::KilledBySignal(SIGABRT),
      "^aborting due to panic at [^\n]*:[0-9]+:[0-9]+:\nin a child 7\n$");
}

// The custom hook replaces the default report, so "outer 1" appears nowhere. The anchors make the
// pattern cover the whole output: the inner location, its text and the abort line.
TEST(PanicAbortDeathTest, APanicInsideTheHookAborts) {
  EXPECT_EXIT(
      {
        nolm::std::panic::set_hook(
            [](const PanicHookInfo&) { nolm::core::panicking::panic("inner text"); });
        NOLM_PANIC("outer {}", 1);
      },
      testing::KilledBySignal(SIGABRT),
      "^panicked at [^\n]*:\ninner text\nthread panicked while processing panic. aborting.\n$");
}

// Here the line for the text stays empty: inside a hook the arguments are not formatted, since
// formatting could run code that panics again.
TEST(PanicAbortDeathTest, AFormattedPanicInsideTheHookHasNoText) {
  EXPECT_EXIT(
      {
        nolm::std::panic::set_hook([](const PanicHookInfo&) { NOLM_PANIC("inner {}", 2); });
        NOLM_PANIC("outer");
      },
      testing::KilledBySignal(SIGABRT),
      "^panicked at [^\n]*:\n\nthread panicked while processing panic. aborting.\n$");
}

// The note is optional in the pattern, because whether it is printed depends on earlier panics in
// the process.
TEST(PanicAbortDeathTest, ANonUnwindingPanicAbortsAfterTheReport) {
  EXPECT_EXIT(
      nolm::core::panicking::panic_nounwind("cannot go on"), testing::KilledBySignal(SIGABRT),
      "^\nthread '<unnamed>' \\([0-9]+\\) panicked at [^\n]*:\ncannot go on\n(note: [^\n]*\n)?"
      "thread caused non-unwinding panic. aborting.\n$");
}

// The pattern has no anchors, so it checks the report of the panic and leaves open what is printed
// before and after it.
TEST(PanicAbortDeathTest, APanicThatCannotBeCaughtInsideWithoutUnwindingAborts) {
  EXPECT_EXIT(nolm_test::without_unwinding([] { NOLM_PANIC("stuck"); }),
              testing::KilledBySignal(SIGABRT), "panicked at [^\n]*:\nstuck\n");
}

// Whole processes entered through NOLM_MAIN.

using nolm_test::RunOptions;
using nolm_test::RunResult;

// The scenario becomes the fixture's only argument. Unless the caller passes an environment, the
// backtrace variable is removed, so a value set in the developer's shell cannot change the
// expected reports.
RunResult run_panics(const std::string& scenario, RunOptions options = {}) {
  options.args = {scenario};
  if (options.env.empty()) options.unset_env.push_back("NOLM_BACKTRACE");
  return nolm_test::run_fixture("rt_panics", options);
}

// The "tid N\n" line the fixture prints first, and the rest of its output.
std::string tid_of(const RunResult& r) {
  EXPECT_EQ(r.out.rfind("tid ", 0), 0u) << r.out;
  // Skips the 4 characters of "tid " and stops before the line break: in "tid 123\n" the break is
  // at 7, so 3 characters are taken.
  return r.out.substr(4, r.out.find('\n') - 4);
}

// "FILE:LINE:COL" of the NOLM_PANIC on the line of rt_panics.cpp that
// contains `marker`. GCC places a macro's caller location at the macro name,
// Clang at the closing parenthesis of the invocation.
std::string fixture_location(const std::string& marker) {
  // The location is looked up in the source, so editing the fixture does not break line numbers
  // written into tests. The first line containing the marker wins, so a marker must not occur
  // earlier in the file, not even in a comment.
  const std::string file = NOLM_SOURCE_DIR "/tests/programs/rt_panics.cpp";
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find(marker) == std::string::npos) continue;
    size_t col = line.find("NOLM_PANIC");
    EXPECT_NE(col, std::string::npos) << marker;
#if defined(__clang__)
    col = line.find(");", col);
#endif
    // find counts from 0 and columns from 1, hence the added one: a macro name after two spaces is
    // found at 2 and reported as column 3.
    return file + ":" + std::to_string(number) + ":" + std::to_string(col + 1);
  }
  // A missing marker is recorded as a failure here, so it is not mistaken for a wrong report when
  // the empty string is compared later.
  ADD_FAILURE() << "no line with " << marker;
  return "";
}

const std::string kNote =
    "note: run with `NOLM_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(DefaultReport, TheMainThreadsFirstPanicCarriesTheNote) {
  RunResult r = run_panics("once");
  // Checked first, because an exit code means something only if the process ended by exiting and
  // not by a signal.
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exit_code(), 101);
  EXPECT_EQ(r.err, "\nthread 'main' (" + tid_of(r) + ") panicked at " +
                       fixture_location("\"first and only\"") + ":\nfirst and only\n" + kNote);
}

TEST(DefaultReport, OnlyTheFirstPanicOfTheProcessCarriesTheNote) {
  RunResult r = run_panics("twice");
  EXPECT_EQ(r.exit_code(), 101);
  std::string tid = tid_of(r);
  // Both reports are compared as one string, which also proves that nothing follows the second: no
  // note and no other output.
  EXPECT_EQ(r.err, "\nthread 'main' (" + tid + ") panicked at " + fixture_location("\"first {}\"") +
                       ":\nfirst 1\n" + kNote + "\nthread 'main' (" + tid + ") panicked at " +
                       fixture_location("\"second\"") + ":\nsecond\n");
  // "caught" shows that the process survived the first panic, so the exit code 101 comes from the
  // second.
  EXPECT_EQ(r.out, "tid " + tid + "\ncaught\n");
}

TEST(DefaultReport, TheBacktraceVariableIsReadOncePerProcess) {
  RunOptions options;
  // Set but empty, which selects Short. A non-empty list also keeps run_panics from removing the
  // variable.
  options.env = {"NOLM_BACKTRACE="};
  RunResult r = run_panics("style-twice", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(r.out, "tid " + tid_of(r) + "\nstyle Short\nstyle Short\n");
  // Short style: a short backtrace with its own note, never the note that
  // asks for NOLM_BACKTRACE=1.
  EXPECT_EQ(r.err.find("note: run with"), std::string::npos) << r.err;
  // The frames in a backtrace vary between builds, so only its heading and the panic text are
  // looked for.
  EXPECT_NE(r.err.find("stack backtrace:\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(":\nafter the change\n"), std::string::npos) << r.err;
}

TEST(DefaultReport, AHookThatPanicsEndsTheProcess) {
  RunResult r = run_panics("hook-panics");
  ASSERT_TRUE(r.signaled()) << r.describe();
  EXPECT_EQ(r.term_signal(), SIGABRT);
  // The output starts with the inner panic. The one that called the hook leaves no trace, because
  // the replaced hook was its only reporter.
  EXPECT_EQ(r.err, "panicked at " + fixture_location("\"the hook itself\"") +
                       ":\nthe hook itself\nthread panicked while processing panic. aborting.\n");
}

TEST(DefaultReport, AReportLongerThanTheStackBufferArrivesWhole) {
  RunResult r = run_panics("long");
  EXPECT_EQ(r.exit_code(), 101);
  std::string text(2000, 'x');
  // A letter every 100 bytes, from 'a' at 0 to 't' at 1900, marks the position, so a lost,
  // repeated or swapped piece shows up, which a run of equal characters would hide. The fixture
  // must build the same text.
  for (size_t i = 0; i < text.size(); i += 100) text[i] = static_cast<char>('a' + i / 100 % 26);
  EXPECT_EQ(r.err, "\nthread 'main' (" + tid_of(r) + ") panicked at " +
                       fixture_location("NOLM_PANIC(\"{}\"") + ":\n" + text + "\n" + kNote);
}

TEST(DefaultReport, TakeHookOnAFreshProcessGivesTheDefaultReport) {
  RunResult r = run_panics("take-hook");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe();
  // The note appears although the process exits with 0 and nothing panicked: it belongs to the
  // first default report, however the hook came to be called.
  EXPECT_EQ(r.err, "\nthread 'main' (" + tid_of(r) +
                       ") panicked at somewhere.cpp:12:34:\nreported by the taken hook\n" + kNote);
}

// A panic that reaches a frame which cannot unwind ends in the panic
// machinery's own non-unwinding abort, not in the C++ runtime's terminate
// report (which takes the panic for one of its own exceptions).
TEST(DefaultReport, AFrameThatCannotUnwindEndsInTheLibrarysAbort) {
  struct Case {
    const char* scenario;
    std::string first;  // the marker of the fixture's NOLM_PANIC lines
    std::string first_text;
    // Null where the scenario raises only one panic before the library's own; the "cleanup" case
    // has a second one, raised while the first unwinds.
    const char* second_text;  // or null
    const char* abort_text;
  } cases[] = {
      {"noexcept", "\"out of a noexcept function\"", "out of a noexcept function", nullptr,
       "panic in a function that cannot unwind"},
      {"cleanup", "NOLM_PANIC(\"unwinding\")", "unwinding", "from a destructor",
       "panic in a destructor during cleanup"},
  };
  for (const Case& c : cases) {
    RunResult r = run_panics(c.scenario);
    ASSERT_TRUE(r.signaled()) << c.scenario << ": " << r.describe() << r.err;
    EXPECT_EQ(r.term_signal(), SIGABRT) << c.scenario;
    const std::string thread = "\nthread 'main' (" + tid_of(r) + ") panicked at ";
    // The note is added to the first report only, because it is printed once per process.
    std::string expected = thread + fixture_location(c.first) + ":\n" + c.first_text + "\n" + kNote;
    if (c.second_text != nullptr) {
      expected += thread + fixture_location("\"from a destructor\"") + ":\n" + c.second_text + "\n";
    }
    // Only the beginning is compared, as a backtrace of varying content may come later. The search
    // below starts behind this part, so the abort text must follow the reports.
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << c.scenario << ":\n" << r.err;
    // The library's own report (a backtrace may follow its message), then
    // the abort.
    EXPECT_NE(r.err.find(std::string(":\n") + c.abort_text + "\n", expected.size()),
              std::string::npos)
        << c.scenario << ":\n"
        << r.err;
    const std::string ending = "\nthread caused non-unwinding panic. aborting.\n";
    // The size is tested first: the subtraction is unsigned and would wrap around for an output
    // shorter than the ending.
    EXPECT_TRUE(r.err.size() >= ending.size() &&
                r.err.compare(r.err.size() - ending.size(), ending.size(), ending) == 0)
        << c.scenario << ":\n"
        << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
  }
}

}  // namespace
