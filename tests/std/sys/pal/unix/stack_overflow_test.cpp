// Stack-overflow detection, seen from whole processes: the fixture
// tests/programs/stack_overflow_main overflows, faults or prints the
// handler state after start-up, optionally acting as a host that prepared
// the signals itself (STACK_OVERFLOW_HOST); stack_overflow_thread does the
// same on a thread of the native thread layer; stack_overflow_table calls
// the handler with chosen fault addresses and faults while the thread-info
// table is held.
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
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

// The process died of `signal`, its default action, after writing `err`.
void expect_silent_fault_with(const RunResult& r, int signal, const std::string& err) {
  ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.term_signal(), signal);
  EXPECT_EQ(r.err, err);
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

RunResult run_table(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.unset_env.push_back("NOLM_BACKTRACE");
  return nolm_test::run_fixture("stack_overflow_table", options);
}

// A fault address is an overflow exactly when it lies in the recorded
// range: [lowest - guard, lowest + guard) for a thread of the library's
// own, the page below the rounded-up lowest address for the main thread.
// Any other address (and any address once the thread's handler is gone)
// is passed on, with the signal's action reset to the default.
TEST(StackOverflow, GuardRangeEdgesDecideWhatIsAnOverflow) {
  struct Case {
    const char* who;
    const char* edge;
    const char* name;  // null: passed on
  };
  const Case cases[] = {
      {"thread", "below", nullptr}, {"thread", "low", "edge"},  {"thread", "high", "edge"},
      {"thread", "above", nullptr}, {"main", "below", nullptr}, {"main", "low", "main"},
      {"main", "high", "main"},     {"main", "above", nullptr}, {"dropped", "low", nullptr},
      {"dropped", "high", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " " + c.edge);
    RunResult r = run_table({"edge", c.who, c.edge});
    if (c.name != nullptr) {
      expect_overflow_abort(r, c.name);
    } else {
      ASSERT_TRUE(succeeded(r));
      EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "passed on: default\n");
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(StackOverflow, MakeHandlerPanicsWithoutAGuardPageOrMemory) {
  RunResult no_guard = run_table({"no-guard"});
  ASSERT_TRUE(succeeded(no_guard));
  EXPECT_EQ(no_guard.out, "panic: there is no guard page\n");

  RunResult no_memory = run_table({"no-memory"});
  ASSERT_TRUE(succeeded(no_memory));
  EXPECT_EQ(no_memory.out,
            "panic: failed to allocate an alternative stack: Cannot allocate memory (os error "
            "12)\n");
}

// A fault on the thread that holds the table is the fatal error of its
// own; a fault while another thread holds it for good gives up after the
// bounded spin, says so without a line end, and takes the default action.
TEST(StackOverflow, FaultsWhileTheTableIsHeld) {
  RunResult own = run_table({"fault-in-table"});
  ASSERT_TRUE(own.signaled()) << own.describe() << "\n" << own.out << own.err;
  EXPECT_EQ(own.term_signal(), SIGABRT);
  EXPECT_EQ(own.err,
            "fatal runtime error: a thread received SIGSEGV while modifying its stack overflow "
            "information, aborting\n");
  EXPECT_EQ(own.out, "");

  RunResult other = run_table({"table-held"});
  expect_silent_fault_with(other, SIGSEGV, "deadlock in SIGSEGV handler");
  EXPECT_EQ(other.out, "");
}

// The binding of the undefined dynamic symbol `name` in the library's
// file: STB_WEAK, STB_GLOBAL, or -1 when the library does not import it.
int import_binding(const std::string& name) {
  std::ifstream in(NOLM_LIBRARY_FILE, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return -2;
  const char* base = file.data();
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
  for (unsigned i = 0; i < eh->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const char* names = base + sections[sections[i].sh_link].sh_offset;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
    const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t k = 0; k < count; ++k) {
      if (syms[k].st_shndx == SHN_UNDEF && name == names + syms[k].st_name)
        return ELF64_ST_BIND(syms[k].st_info);
    }
  }
  return -1;
}

// The overflow report's thread id and the destructor registration use C
// library functions that older versions lack; the library must still load
// there, so it imports them weakly (or not at all).
TEST(StackOverflow, OptionalCLibraryFunctionsAreImportedWeakly) {
  ASSERT_NE(import_binding("__cxa_thread_atexit_impl"), -2) << "cannot read " << NOLM_LIBRARY_FILE;
  for (const char* name : {"gettid", "__cxa_thread_atexit_impl"}) {
    SCOPED_TRACE(name);
    const int binding = import_binding(name);
    EXPECT_TRUE(binding == -1 || binding == STB_WEAK) << "binding " << binding;
  }
}

}  // namespace
