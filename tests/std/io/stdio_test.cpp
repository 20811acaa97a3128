// The standard streams: the closed-descriptor rule, printing and its
// failure, the flush at exit, lock re-entrancy, reading lines, and the
// per-thread output capture (with the panic report going into it).
//
// Whatever is about descriptors 0-2 of a process, or about its exit, runs
// in the fixtures tests/programs/stdio_closed, stdio_exit and stdio_print;
// the capture is tested in this process, where it keeps the output off
// the real descriptors.
#include "std/src/io/stdio.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "lang/prelude.h"
#include "support/panic_message.h"
#include "support/process.h"

namespace {

namespace io = nolm::std::io;
using io::stdio::LocalStream;
using nolm::alloc::vec::Vec;
using nolm_test::run_fixture;
using nolm_test::RunOptions;
using nolm_test::RunResult;

// The options arrive as a copy, so a caller can reuse its own object. Any args already set in it
// are replaced by this call, while other settings such as stdin_data reach the fixture unchanged.
RunResult run_with(const std::string& fixture, std::vector<std::string> args,
                   RunOptions options = {}) {
  options.args = std::move(args);
  return run_fixture(fixture, options);
}

// ---------------------------------------------------------------------------
// Closed descriptors

TEST(StdioClosedDescriptor, OutputToAClosedStdoutIsDiscardedAsWritten) {
  // The argument names the descriptor under test. The results come back on the other stream, here
  // standard error, because a report on the closed one would be discarded as well.
  RunResult r = run_with("stdio_closed", {"1"});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  // The whole text is compared, so an extra, missing or reordered line fails too. The counts are
  // what the calls claim to have written, although no byte arrives anywhere.
  EXPECT_EQ(r.err,
            "println returned\n"
            "stdout write ok 5\n"
            "stdout write_vectored ok 7\n"
            "stdout write_all ok\n"
            "stdout large write ok 3000\n"
            "stdout write_fmt ok\n"
            "stdout flush ok\n"
            "raw write ok 3\n"
            "raw write_vectored ok 5\n"
            "raw stdout write ok 5\n"
            "raw stdout write_vectored ok 7\n"
            "raw stdout write_all ok\n"
            "raw stdout large write ok 3000\n"
            "raw stdout write_fmt ok\n"
            "raw stdout flush ok\n");
}

TEST(StdioClosedDescriptor, OutputToAClosedStderrIsDiscardedAsWritten) {
  RunResult r = run_with("stdio_closed", {"2"});
  // Unlike the test above, r.err is left out of the failure message, since this run is the one
  // about a closed standard error.
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.out,
            "eprintln returned\n"
            "stderr write ok 5\n"
            "stderr write_vectored ok 7\n"
            "stderr write_all ok\n"
            "stderr large write ok 3000\n"
            "stderr write_fmt ok\n"
            "stderr flush ok\n"
            "raw stderr write ok 5\n"
            "raw stderr write_vectored ok 7\n"
            "raw stderr write_all ok\n"
            "raw stderr large write ok 3000\n"
            "raw stderr write_fmt ok\n"
            "raw stderr flush ok\n");
}

TEST(StdioClosedDescriptor, AClosedStdinReadsAsEmptyAndExactReadsFail) {
  RunResult r = run_with("stdio_closed", {"0"});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  // A closed input looks like an input at its end: plain reads succeed with 0 bytes. The exact
  // reads have a buffer to fill and nothing to fill it with, so they report UnexpectedEof instead.
  // The raw handle must agree with the buffered one in both respects.
  EXPECT_EQ(r.out,
            "read_line ok 0 \"\"\n"
            "read ok 0\n"
            "read_exact err failed to fill whole buffer (UnexpectedEof)\n"
            "read_buf_exact err failed to fill whole buffer (UnexpectedEof)\n"
            "read_to_end ok 0\n"
            "read_to_string ok 0\n"
            "lines end\n"
            "raw read ok 0\n"
            "raw read_buf ok filled 0\n"
            "raw read_vectored ok 0\n"
            "raw read_exact err failed to fill whole buffer (UnexpectedEof)\n"
            "raw read_buf_exact err failed to fill whole buffer (UnexpectedEof)\n"
            "raw read_to_end ok 0\n"
            "raw read_to_string ok 0\n");
}

TEST(StdioClosedDescriptor, OnlyEbadfCountsAsSuccess) {
  using nolm::usize;
  // The second argument is the value to report when the error is EBADF. The error is therefore
  // replaced by Ok(7), as if all 7 bytes had gone through.
  auto ebadf =
      io::stdio::handle_ebadf<usize>(nolm::Err(io::Error::from_raw_os_error(EBADF)), usize(7));
  ASSERT_TRUE(ebadf.is_ok());
  EXPECT_EQ(ebadf.value(), 7u);

  // Another OS error passes through with its code intact, so a caller can still tell a broken pipe
  // from a closed descriptor.
  auto epipe =
      io::stdio::handle_ebadf<usize>(nolm::Err(io::Error::from_raw_os_error(EPIPE)), usize(7));
  ASSERT_TRUE(epipe.is_err());
  EXPECT_EQ(epipe.error().raw_os_error().unwrap(), EPIPE);

  // A bare kind is never a closed descriptor, whatever it says.
  auto simple = io::stdio::handle_ebadf<usize>(
      nolm::Err(io::Error::from(io::ErrorKind::InvalidInput)), usize(7));
  EXPECT_TRUE(simple.is_err());

  // A real result wins over the substitute. The two numbers differ on purpose: 3 coming back shows
  // that the 7 was not used.
  auto ok = io::stdio::handle_ebadf<usize>(nolm::Ok(usize(3)), usize(7));
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.value(), 3u);
}

// ---------------------------------------------------------------------------
// Printing and exit

TEST(StdioExit, TextWithoutAFinalLineFeedIsFlushedAtExit) {
  RunResult r = run_with("stdio_exit", {"partial"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exit_code(), 0);
  // The tail after the last line feed is what matters here: writing out at line ends alone would
  // deliver the first line and lose "no line feed 7".
  EXPECT_EQ(r.out, "a whole line\nno line feed 7");
}

TEST(StdioExit, ALockHeldByAnotherThreadSkipsTheFlushWithoutWaiting) {
  // The holder never releases the lock: a shutdown step that waited for it
  // would never end (the test's time limit would catch that).
  RunResult r = run_with("stdio_exit", {"held-lock"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.out, "main done\n");
}

TEST(StdioExit, AfterTheShutdownStepOutputIsUnbuffered) {
  // The scenario is passed to the fixture as its argument and also labels the failure messages;
  // out is the complete expected standard output.
  struct Case {
    const char* scenario;
    const char* out;
  };
  const Case cases[] = {
      // Never used before: created unbuffered.
      {"cleanup-unused", "straight through"},
      // The buffered "second " is flushed by the step, "third" goes
      // straight out.
      {"cleanup-used", "first\nsecond third"},
      // The thread holding the lock itself may flush.
      {"cleanup-holding", "held here, then more"},
  };
  // Every scenario gets a run of its own, because the shutdown step changes the state of standard
  // output for the rest of a process. A wrong exit code or text lets the loop go on, but a run
  // that did not exit normally ends the test at the ASSERT.
  for (const Case& c : cases) {
    RunResult r = run_with("stdio_exit", {c.scenario});
    ASSERT_TRUE(r.exited()) << c.scenario << ": " << r.describe();
    EXPECT_EQ(r.exit_code(), 0) << c.scenario;
    EXPECT_EQ(r.out, c.out) << c.scenario;
  }
}

TEST(StdioExit, StandardErrorHasNoBuffer) {
  // The process ends with _exit: only what was written at once is there.
  RunResult r = run_with("stdio_exit", {"stderr-unbuffered"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exit_code(), 0);
  // _exit skips the normal exit steps, so text still waiting in a buffer would be missing from
  // this output.
  EXPECT_EQ(r.err, "no line feed 1, then a write");
}

TEST(StdioPrint, AFailedPrintPanicsWithTheStreamAndTheError) {
  RunResult r = run_with("stdio_exit", {"broken-pipe"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exit_code(), 101);
  // The search starts at " panicked at" because the report opens with the thread's description,
  // which is not fixed here. The rest, including the location and the OS error, has to match
  // exactly.
  EXPECT_NE(r.err.find(" panicked at library/std/src/io/stdio:1165:9:\n"
                       "failed printing to stdout: Broken pipe (os error 32)\n"),
            std::string::npos)
      << r.err;

  // Here standard error is the stream that fails, so the panic message has to come back over
  // standard output.
  RunResult e = run_with("stdio_print", {"eprint-broken"});
  ASSERT_TRUE(e.exited()) << e.describe();
  EXPECT_EQ(e.out, "failed printing to stderr: Broken pipe (os error 32)\n");
}

TEST(StdioPrint, APrintFromInsideAPrintsFormattingLandsInOrder) {
  RunResult r = run_with("stdio_print", {"reentrant"});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  // The "n" is printed while the argument between "a" and "b" is being formatted. The inner print
  // needs the stream that the outer one is using on the same thread, so a lock that could not be
  // taken twice would hang here.
  EXPECT_EQ(r.out, "anb\n");
  EXPECT_EQ(r.err, "");
}

TEST(StdioPrint, NestedLocksKeepTheStreamUntilTheOuterGuardIsDropped) {
  RunResult r = run_with("stdio_print", {"nested-lock"});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  // If dropping the inner guard freed the stream, the other thread's line could slip in before ",
  // outer".
  EXPECT_EQ(r.out, "inner, outer\nother thread\n");
}

TEST(StdioStdin, ReadLineAndLinesShareTheBufferedInput) {
  RunOptions options;
  // The three lines end in three different ways: with a line feed, with a carriage return and line
  // feed, and with nothing at all.
  options.stdin_data = "first\nsecond\r\nthird";
  RunResult r = run_with("stdio_print", {"lines"}, options);
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  // read_line keeps the line feed and counts it, so "first" gives 6. The lines that follow come
  // without their ending, be it "\r\n" or none, and the unfinished last line still counts as a
  // line. Reading on after them gives 0. Nothing is lost on changing from one way of reading to
  // the other.
  EXPECT_EQ(r.out,
            "read_line 6 \"first\\n\"\n"
            "line \"second\"\n"
            "line \"third\"\n"
            "at the end 0\n");
}

// ---------------------------------------------------------------------------
// Output capture

LocalStream new_sink() {
  // A LocalStream is a counted handle to a mutex around a byte vector. Every handle copied from
  // this one sees the same bytes, which is how a test reads what a capture has collected.
  return LocalStream::make(Vec<nolm::u8>());
}

// Copies the bytes out while the sink's lock is held, so the result stays valid after later
// prints.
std::string contents(const LocalStream& sink) {
  auto locked = sink->lock();
  EXPECT_TRUE(locked.is_ok());
  // EXPECT_TRUE records the failure but does not leave the function, so this return is needed to
  // keep value() from being called on an error.
  if (locked.is_err()) return "<poisoned>";
  const Vec<nolm::u8>& bytes = *locked.value();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.len());
}

// Uninstalls the calling thread's capture when the test ends, however.
struct CaptureScope {
  // Remembers the capture that was installed before, which lets scopes nest. The capture belongs
  // to the calling thread, so a scope has to be destroyed on the thread that created it.
  explicit CaptureScope(const LocalStream& sink) {
    previous = io::set_output_capture(nolm::Some(sink));
  }
  // Puts back the earlier capture, or none if there was none. The handle returned by the call is
  // dropped, which gives up the slot's reference to the sink.
  ~CaptureScope() { (void)io::set_output_capture(std::move(previous)); }
  nolm::Option<LocalStream> previous;
};

TEST(StdioCapture, CapturesThisThreadsPrintsAndGivesTheSinkBack) {
  LocalStream sink = new_sink();
  nolm::Option<LocalStream> before = io::set_output_capture(nolm::Some(sink));
  // This also relies on earlier tests in the same process having removed their captures from this
  // thread.
  EXPECT_TRUE(before.is_none());
  NOLM_PRINT("x = {}", 5);
  NOLM_PRINTLN();
  NOLM_EPRINTLN("to {}", "stderr");
  io::attempt_print_to_stderr(NOLM_FORMAT_ARGS("attempt {}", 3));
  nolm::Option<LocalStream> back = io::set_output_capture(nolm::None);
  ASSERT_TRUE(back.is_some());
  // ptr_eq compares identity, not content: the handle given back must refer to this very sink, not
  // to another with equal bytes.
  EXPECT_TRUE(LocalStream::ptr_eq(*back, sink));
  // Both streams end up in the one sink in call order: "x = 5", the line feed of the empty
  // println, the line meant for standard error, and "attempt 3" without a line feed.
  EXPECT_EQ(contents(sink), "x = 5\nto stderr\nattempt 3");

  // Uninstalled: nothing more arrives.
  NOLM_PRINT("");
  EXPECT_EQ(contents(sink), "x = 5\nto stderr\nattempt 3");
}

TEST(StdioCapture, OtherThreadsKeepTheirOwnOutput) {
  LocalStream mine = new_sink();
  LocalStream theirs = new_sink();
  CaptureScope scope(mine);
  NOLM_PRINT("main 1 ");
  std::thread other([&] {
    // The scope is built and destroyed inside the thread, so it touches that thread's slot and
    // leaves the capture of the main thread in place.
    CaptureScope their_scope(theirs);
    NOLM_PRINT("other");
  });
  other.join();
  // A new thread starts without a capture, even though the thread creating it has one. Its line
  // goes to the real standard output.
  std::thread uncaptured([] { NOLM_PRINTLN("(a line from an uncaptured thread)"); });
  uncaptured.join();
  NOLM_PRINT("main 2");
  // Both threads have been joined, and the exact text shows that neither of them added anything to
  // this sink.
  EXPECT_EQ(contents(mine), "main 1 main 2");
  EXPECT_EQ(contents(theirs), "other");
}

// A value whose formatting itself prints a line, which makes one print run inside another on the
// same thread.
struct PrintsWhileFormatted {};

// While it is formatted, asks another thread whether the standard error lock
// is free; it writes nothing itself.
struct ProbesTheStderrLock {
  // A pointer, because Display receives the probe as const and still has to hand its finding back
  // to the test.
  bool* lock_was_free;
};

}  // namespace

// The specialisation has to stand outside the unnamed namespace, in a scope that encloses
// nolm::core::fmt, and before the first use that formats the type.
template <>
struct nolm::core::fmt::Display<ProbesTheStderrLock> {
  // The question has to come from a second thread. The lock can be taken again by the thread that
  // holds it, so a try_lock from the formatting thread would succeed and prove nothing.
  static Result fmt(const ProbesTheStderrLock& probe, Formatter&) {
    ::std::thread other([&] { *probe.lock_was_free = io::stdio::INSTANCE.try_lock().is_some(); });
    // The join has to come before the return: the lambda refers to the probe by reference, and the
    // test reads the flag as soon as the formatting is over.
    other.join();
    return ok();
  }
};

template <>
struct nolm::core::fmt::Display<PrintsWhileFormatted> {
  static Result fmt(const PrintsWhileFormatted&, Formatter& f) {
    // Only the "-" written through f belongs to the surrounding text; this line is a separate
    // print.
    NOLM_PRINTLN("(printed while formatting: goes to the real stream)");
    return f.write_str("-");
  }
};

namespace {

TEST(StdioPrint, AFormattedWriteHoldsTheLockForTheWholeText) {
  // Between the pieces "a" and "b", inside the argument's formatting, the
  // lock is still taken: no other thread's text can get in there.
  bool free_in_write_fmt = true;
  // The flags start out as true, so a probe that never ran would fail the EXPECT_FALSE checks
  // below.
  bool free_in_eprint = true;
  EXPECT_TRUE(io::stderr()
                  .write_fmt(NOLM_FORMAT_ARGS("{}", ProbesTheStderrLock{&free_in_write_fmt}))
                  .is_ok());
  NOLM_EPRINT("{}", ProbesTheStderrLock{&free_in_eprint});
  EXPECT_FALSE(free_in_write_fmt);
  EXPECT_FALSE(free_in_eprint);
  // The probe itself can see a free lock.
  bool free_now = false;
  (void)NOLM_FORMAT("{}", ProbesTheStderrLock{&free_now});
  // This flag starts as false for the same reason, turned round. Formatting into a string takes no
  // stream lock, so the probe has to find it free.
  EXPECT_TRUE(free_now);
}

TEST(StdioCapture, APrintDuringACapturedPrintBypassesTheCapture) {
  LocalStream sink = new_sink();
  CaptureScope scope(sink);
  NOLM_PRINT("a{}b", PrintsWhileFormatted{});
  // All three pieces of the outer print are captured, but the line printed by the argument is not
  // among them.
  EXPECT_EQ(contents(sink), "a-b");
}

TEST(StdioCapture, TheDefaultPanicHookReportsIntoTheCapture) {
  LocalStream sink = new_sink();
  {
    CaptureScope scope(sink);
    // panic_message runs the lambda and returns the text of its panic, or no value if it did not
    // panic. The report for the default hook is written on the way, while the capture is still
    // installed.
    auto message = nolm_test::panic_message([] { NOLM_PANIC("captured {}", 42); });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "captured 42");
  }
  std::string report = contents(sink);
  // rfind with position 0 can only match at the very start, so this is a test for the prefix.
  EXPECT_EQ(report.rfind("\nthread '", 0), 0u) << report;
  EXPECT_NE(report.find(") panicked at "), std::string::npos) << report;
  // Only the file name is checked, without the line number, which moves whenever this file is
  // edited.
  EXPECT_NE(report.find("stdio_test.cpp:"), std::string::npos) << report;
  EXPECT_NE(report.find(":\ncaptured 42\n"), std::string::npos) << report;
}

TEST(StdioCapture, ClearingACaptureThatWasNeverSetLeavesTheSwitchOff) {
  // The switch stays on once a capture has been installed, as the last expected line shows. The
  // tests above have already done so in this process, so the "off" states can only be seen in a
  // fresh one.
  RunResult r = run_with("stdio_print", {"capture-switch"});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.out,
            "at start: off\n"
            "cleared, nothing back: off\n"
            "after a panic report: off\n"
            "installed: on\n"
            "cleared, the sink back: on\n");
}

TEST(StdioCapture, ACapturedPrintDoesNotCreateTheStandardOutput) {
  RunResult r = run_fixture("stdio_capture_alloc");
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  // The number to watch is the one that is 0 after the captured print and 1 after the first real
  // one. Standard output is thus set up on first real use, not by a print that went to a sink.
  EXPECT_EQ(r.out,
            "captured print: 0\n"
            "captured 1\n"
            "real 2\n"
            "first real print: 1\n");
}

TEST(StdioCapture, TheReportOfACapturedPanicStaysOffDescriptor2) {
  RunResult r = run_with("stdio_print", {"capture-panic"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.err, "");
  // The prefix stops at the parenthesis, because the number after it changes from run to run.
  EXPECT_EQ(r.out.rfind("\nthread 'main' (", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(":\ncaptured boom\n"), std::string::npos) << r.out;
}

// What a thread-local destructor saw after the capture slot was destroyed.
struct AfterSlotDestroyed {
  bool try_set_failed = false;
  long sink_owners_after_refusal = 0;
  bool print_bypassed_capture = false;
  std::optional<std::string> set_panic;
};
// Written by the exiting thread and read by the test only after the join, so it needs no lock. It
// is a global because a thread-local destructor has no access to the test's locals.
AfterSlotDestroyed g_after;
// Points to a local of the test. It is set before the thread starts and has to stay valid until
// the thread's destructors have run.
LocalStream* g_late_sink = nullptr;

// Registered before the capture slot on its thread, so its destructor runs
// after the slot's (thread-exit destructors run last-registered first).
struct LateProbe {
  bool armed = false;
  ~LateProbe() {
    if (!armed) return;
    // The handle is copied into the call, which raises the count to 2 for a moment. When the call
    // is refused, that copy has to be dropped again, and the count read below shows whether it
    // was.
    auto r = io::try_set_output_capture(nolm::Some(*g_late_sink));
    g_after.try_set_failed = r.is_err();
    g_after.sink_owners_after_refusal = static_cast<long>(LocalStream::strong_count(*g_late_sink));
    // The call returns whether the capture took the text. With the slot gone it has to answer no,
    // without panicking.
    g_after.print_bypassed_capture =
        !io::stdio::print_to_buffer_if_capture_used(NOLM_FORMAT_ARGS("late"));
    // Where the try_ form returns an error, this one panics. panic_message keeps the panic from
    // leaving the destructor.
    g_after.set_panic =
        nolm_test::panic_message([] { (void)io::set_output_capture(nolm::Some(*g_late_sink)); });
  }
};

TEST(StdioCapture, AfterTheSlotIsDestroyedSettingACaptureIsAnAccessError) {
  LocalStream sink = new_sink();
  g_late_sink = &sink;
  std::thread t([&] {
    // A thread_local inside a function is constructed when control first reaches its declaration.
    // It has to stand before the call to set_output_capture, which first touches the slot on this
    // thread; the other way round, the slot would still exist when the probe's destructor runs.
    static thread_local LateProbe probe;
    probe.armed = true;
    (void)io::set_output_capture(nolm::Some(sink));
  });
  // The thread's destructors have finished when join returns, so g_after is complete from here on.
  t.join();
  EXPECT_TRUE(g_after.try_set_failed);
  // The refused sink was dropped, and so was the slot's own reference.
  EXPECT_EQ(g_after.sink_owners_after_refusal, 1);
  EXPECT_TRUE(g_after.print_bypassed_capture);
  ASSERT_TRUE(g_after.set_panic.has_value());
  EXPECT_EQ(*g_after.set_panic,
            "cannot access a Thread Local Storage value during or after destruction: "
            "AccessError");
  EXPECT_EQ(LocalStream::strong_count(sink), 1u);
  g_late_sink = nullptr;
}

TEST(StdioPoison, PoisonedStdinAndCaptureLocksAreTakenAnyway) {
  // A thread panics while holding the input lock and the mutex of `sink`;
  // its report goes into another capture, off the test's output.
  LocalStream sink = new_sink();
  LocalStream report = new_sink();
  std::thread t([&] {
    // The report needs a sink of its own: the mutex of `sink` is held at the moment of the panic.
    CaptureScope scope(report);
    auto message = nolm_test::panic_message([&] {
      io::StdinLock held = io::stdin().lock();
      auto bytes = sink->lock();
      NOLM_PANIC("while holding both");
    });
    EXPECT_TRUE(message.has_value());
  });
  t.join();
  ASSERT_TRUE(sink->is_poisoned());
  EXPECT_NE(contents(report).find("while holding both\n"), std::string::npos);

  // No value means that there was no panic, so the lock was handed out in spite of its poisoned
  // state.
  auto relock = nolm_test::panic_message([] { io::StdinLock again = io::stdin().lock(); });
  EXPECT_FALSE(relock.has_value()) << *relock;

  {
    CaptureScope scope(sink);
    NOLM_PRINT("after the poisoning");
  }
  // contents() is of no use here, since it treats a poisoned sink as a failure. The error of a
  // poisoned lock still gives access to the guarded bytes, and they are read through it.
  auto locked = sink->lock();
  ASSERT_TRUE(locked.is_err());
  const Vec<nolm::u8>& bytes = *locked.error().get_ref();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.len()),
            "after the poisoning");
}

// ---------------------------------------------------------------------------
// Debug forms

TEST(StdioDebug, HandlesAndGuardsShowOnlyTheirName) {
  struct Case {
    nolm::alloc::string::String text;
    const char* expected;
  };
  // This guard is held during all the formatting below, including that of the plain stdin()
  // handle.
  io::StdinLock in_lock = io::stdin().lock();
  Case cases[] = {
      {NOLM_FORMAT("{:?}", io::stdin()), "Stdin { .. }"},
      {NOLM_FORMAT("{:?}", in_lock), "StdinLock { .. }"},
      {NOLM_FORMAT("{:?}", io::stdout()), "Stdout { .. }"},
      {NOLM_FORMAT("{:?}", io::stdout().lock()), "StdoutLock { .. }"},
      {NOLM_FORMAT("{:?}", io::stderr()), "Stderr { .. }"},
      {NOLM_FORMAT("{:?}", io::stderr().lock()), "StderrLock { .. }"},
  };
  for (const Case& c : cases) {
    // Str is a pointer with a length, so the std::string is built from both and no terminating NUL
    // is assumed.
    nolm::Str s = c.text.as_str();
    EXPECT_EQ(std::string(s.data(), s.size()), c.expected);
  }
}

}  // namespace
