// Stack-overflow detection, seen from whole processes: the fixture
// tests/programs/stack_overflow_main overflows, faults or prints the
// handler state after start-up, optionally acting as a host that prepared
// the signals itself (STACK_OVERFLOW_HOST); stack_overflow_thread does the
// same on a thread of the native thread layer.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

using nolm_test::Disposition;
using nolm_test::RunOptions;
using nolm_test::RunResult;

RunResult run_scenario(std::vector<std::string> args, RunOptions options = {}) {
  options.args = std::move(args);
  options.unset_env.push_back("NOLM_BACKTRACE");
  return nolm_test::run_fixture("stack_overflow_main", options);
}

RunResult run_as_host(const std::string& host, std::vector<std::string> args) {
  RunOptions options;
  options.env.push_back("STACK_OVERFLOW_HOST=" + host);
  return run_scenario(std::move(args), options);
}

// The "tid N\n" line the fixture prints before it overflows.
std::string tid_of(const RunResult& r) {
  EXPECT_EQ(r.out.rfind("tid ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.back(), '\n') << r.out;
  return r.out.substr(4, r.out.find('\n') - 4);
}

// The process aborted after reporting that thread `name` overflowed.
void expect_overflow_abort(const RunResult& r, const std::string& name) {
  ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.term_signal(), SIGABRT);
  // The id the fixture printed is the faulting thread's own.
  EXPECT_EQ(r.err, "\nthread '" + name + "' (" + tid_of(r) + ") has overflowed its stack\n" +
                       "fatal runtime error: stack overflow, aborting\n");
}

// The process died of `signal`, its default action, with nothing on stderr.
void expect_silent_fault(const RunResult& r, int signal) {
  ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.term_signal(), signal);
  EXPECT_EQ(r.err, "");
}

// The process ran to the end and succeeded.
testing::AssertionResult succeeded(const RunResult& r) {
  if (r.exited() && r.exit_code() == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << r.describe() << "\n" << r.err;
}

TEST(StackOverflow, MainThreadRecursionIsReportedAndAborts) {
  expect_overflow_abort(run_scenario({"recurse"}), "main");
}

TEST(StackOverflow, ThreadRecursionNamesTheThreadOrUnknown) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
  };
  const Case cases[] = {
      {{"thread-recurse"}, "<unknown>"},
      {{"thread-recurse", "worker"}, "worker"},
      // Moving the handler keeps the thread's entry.
      {{"thread-recurse-moved", "moved"}, "moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The id the thread printed is its own, which differs from the
    // process's: the report must name the faulting thread.
    expect_overflow_abort(run_scenario(c.args), c.name);
  }
}

TEST(StackOverflow, NativeThreadOverflowIsReportedWithTheThreadsName) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
  };
  const Case cases[] = {
      {{"recurse"}, "<unknown>"},
      {{"recurse", "worker"}, "worker"},
      // The whole name, not the 15 bytes the system keeps.
      {{"recurse", "a-thread-name-longer-than-fifteen"}, "a-thread-name-longer-than-fifteen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_overflow_abort(nolm_test::run_fixture("stack_overflow_thread", {.args = c.args}),
                          c.name);
  }

  expect_silent_fault(nolm_test::run_fixture("stack_overflow_thread", {.args = {"null-write"}}),
                      SIGSEGV);
}

TEST(StackOverflow, OtherFaultsKeepTheDefaultActionAndPrintNothing) {
  struct Case {
    std::string scenario;
    int signal;
  };
  const Case cases[] = {
      {"null-write", SIGSEGV},         // address 0: no lookup at all
      {"wild-write", SIGSEGV},         // a thread with an entry, address off its guard page
      {"bus", SIGBUS},                 // the other signal the library takes
      {"thread-null-write", SIGSEGV},  // a managed thread
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    RunResult r = run_scenario({c.scenario});
    expect_silent_fault(r, c.signal);
    EXPECT_EQ(r.out, "");
  }
}

TEST(StackOverflow, StartUpInstallsHandlersAndTheMainAlternateStack) {
  RunResult r = run_scenario({"state"});
  ASSERT_TRUE(succeeded(r));
  EXPECT_EQ(r.out,
            "page size ok: yes\n"
            "need altstack: 1\n"
            "SIGSEGV: library onstack\n"
            "SIGBUS: library onstack\n"
            "size rule ok: yes\n"
            "main altstack: this\n"
            "stack mapping: rw-p\n"
            "guard mapping: ---p\n"
            "after cleanup: disabled, unmapped, MAIN_ALTSTACK null\n");
  EXPECT_EQ(r.err, "");
}

TEST(StackOverflow, ThreadsGetAnAlternateStackUnlessTheyHaveOne) {
  RunResult r = run_scenario({"thread-altstack"});
  ASSERT_TRUE(succeeded(r));
  EXPECT_EQ(r.out,
            "fresh thread handler: this\n"
            "fresh thread guard: ---p\n"
            "after drop: disabled, unmapped\n"
            "own-stack thread handler: null\n"
            "own-stack thread keeps: own\n");
}

TEST(StackOverflow, HostHandlersForBothSignalsAreKeptAndNoStacksAreMade) {
  RunResult state = run_as_host("both", {"state"});
  ASSERT_TRUE(succeeded(state));
  EXPECT_EQ(state.out,
            "page size ok: yes\n"
            "need altstack: 0\n"
            "SIGSEGV: other\n"
            "SIGBUS: other\n"
            "main altstack: none, current disabled\n");

  RunResult threads = run_as_host("both", {"thread-altstack"});
  EXPECT_EQ(threads.out,
            "fresh thread handler: null\n"
            "own-stack thread handler: null\n"
            "own-stack thread keeps: own\n");

  // The host's own handlers still get the faults.
  const std::pair<const char*, const char*> faults[] = {
      {"null-write", "host handler: signal 11\n"},
      {"bus", "host handler: signal 7\n"},
  };
  for (const auto& [scenario, out] : faults) {
    SCOPED_TRACE(scenario);
    RunResult r = run_as_host("both", {scenario});
    ASSERT_TRUE(r.exited()) << r.describe() << "\n" << r.err;
    EXPECT_EQ(r.exit_code(), 42);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(StackOverflow, OnlySignalsAtTheirDefaultActionAreTaken) {
  RunResult host = run_as_host("segv", {"state"});
  ASSERT_TRUE(succeeded(host));
  EXPECT_EQ(host.out,
            "page size ok: yes\n"
            "need altstack: 1\n"
            "SIGSEGV: other\n"
            "SIGBUS: library onstack\n"
            "size rule ok: yes\n"
            "main altstack: this\n"
            "stack mapping: rw-p\n"
            "guard mapping: ---p\n"
            "after cleanup: disabled, unmapped, MAIN_ALTSTACK null\n");

  RunOptions ignored;
  ignored.signals.push_back({SIGSEGV, Disposition::Ignore});
  RunResult inherited = run_scenario({"state"}, ignored);
  ASSERT_TRUE(succeeded(inherited));
  EXPECT_EQ(inherited.out.substr(0, inherited.out.find("size rule")),
            "page size ok: yes\n"
            "need altstack: 1\n"
            "SIGSEGV: ignore\n"
            "SIGBUS: library onstack\n");
}

TEST(StackOverflow, HostAlternateStackIsKeptAndOverflowStillReported) {
  RunResult state = run_as_host("altstack", {"state"});
  ASSERT_TRUE(succeeded(state));
  EXPECT_EQ(state.out,
            "page size ok: yes\n"
            "need altstack: 1\n"
            "SIGSEGV: library onstack\n"
            "SIGBUS: library onstack\n"
            "main altstack: none, current host\n");

  // The handler runs on the host's stack and the guard range is known.
  expect_overflow_abort(run_as_host("altstack", {"recurse"}), "main");
}

}  // namespace
