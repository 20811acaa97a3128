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

std::string overflow_report(const std::string& name, const std::string& tid) {
  return "\nthread '" + name + "' (" + tid + ") has overflowed its stack\n" +
         "fatal runtime error: stack overflow, aborting\n";
}

TEST(StackOverflow, MainThreadRecursionIsReportedAndAborts) {
  RunResult r = run_scenario({"recurse"});
  ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.term_signal(), SIGABRT);
  EXPECT_EQ(r.err, overflow_report("main", tid_of(r)));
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
    RunResult r = run_scenario(c.args);
    ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
    EXPECT_EQ(r.term_signal(), SIGABRT);
    // The id the thread printed is its own, which differs from the
    // process's: the report must name the faulting thread.
    EXPECT_EQ(r.err, overflow_report(c.name, tid_of(r)));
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
    RunResult r = nolm_test::run_fixture("stack_overflow_thread", {.args = c.args});
    ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
    EXPECT_EQ(r.term_signal(), SIGABRT);
    EXPECT_EQ(r.err, overflow_report(c.name, tid_of(r)));
  }

  RunResult fault = nolm_test::run_fixture("stack_overflow_thread", {.args = {"null-write"}});
  ASSERT_TRUE(fault.signaled()) << fault.describe() << "\n" << fault.err;
  EXPECT_EQ(fault.term_signal(), SIGSEGV);
  EXPECT_EQ(fault.err, "");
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
    ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
    EXPECT_EQ(r.term_signal(), c.signal);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

TEST(StackOverflow, StartUpInstallsHandlersAndTheMainAlternateStack) {
  RunResult r = run_scenario({"state"});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << "\n" << r.err;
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
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.out,
            "fresh thread handler: this\n"
            "fresh thread guard: ---p\n"
            "after drop: disabled, unmapped\n"
            "own-stack thread handler: null\n"
            "own-stack thread keeps: own\n");
}

TEST(StackOverflow, HostHandlersForBothSignalsAreKeptAndNoStacksAreMade) {
  RunResult state = run_as_host("both", {"state"});
  ASSERT_TRUE(state.exited() && state.exit_code() == 0) << state.describe() << "\n" << state.err;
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
  ASSERT_TRUE(host.exited() && host.exit_code() == 0) << host.describe() << "\n" << host.err;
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
  ASSERT_TRUE(inherited.exited() && inherited.exit_code() == 0) << inherited.describe();
  EXPECT_EQ(inherited.out.substr(0, inherited.out.find("size rule")),
            "page size ok: yes\n"
            "need altstack: 1\n"
            "SIGSEGV: ignore\n"
            "SIGBUS: library onstack\n");
}

TEST(StackOverflow, HostAlternateStackIsKeptAndOverflowStillReported) {
  RunResult state = run_as_host("altstack", {"state"});
  ASSERT_TRUE(state.exited() && state.exit_code() == 0) << state.describe() << "\n" << state.err;
  EXPECT_EQ(state.out,
            "page size ok: yes\n"
            "need altstack: 1\n"
            "SIGSEGV: library onstack\n"
            "SIGBUS: library onstack\n"
            "main altstack: none, current host\n");

  // The handler runs on the host's stack and the guard range is known.
  RunResult overflow = run_as_host("altstack", {"recurse"});
  ASSERT_TRUE(overflow.signaled()) << overflow.describe() << "\n" << overflow.err;
  EXPECT_EQ(overflow.term_signal(), SIGABRT);
  EXPECT_EQ(overflow.err, overflow_report("main", tid_of(overflow)));
}

}  // namespace
