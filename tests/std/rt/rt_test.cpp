// Start-up and shutdown, seen from whole processes (tests/programs/rt_entry
// calls the program entry itself and prints its result), the load-time
// argument capture and the fatal runtime error.
#include "std/src/rt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/sys/args/unix.h"
#include "support/process.h"

namespace {

using nolm_test::Disposition;
using nolm_test::run_fixture;
using nolm_test::RunOptions;
using nolm_test::RunResult;

// The caller's options set up the process, and any argument list already in them is replaced. The
// fixture prints a "result" line once the entry has returned, so the tests below read a missing
// line as an entry that never came back.
RunResult run_entry(std::vector<std::string> args, RunOptions options = {}) {
  options.args = std::move(args);
  return run_fixture("rt_entry", options);
}

TEST(LangStart, MainsCodeIsTheResultAndAPanicGives101) {
  RunResult minus_one = run_entry({"return-minus-one", "0"});
  EXPECT_EQ(minus_one.out, "result -1\n");
  // ASSERT ends the test here if a signal killed the process, because an exit code only means
  // something after a normal exit.
  ASSERT_TRUE(minus_one.exited()) << minus_one.describe();
  // An exit status keeps only the low eight bits, so -1 arrives as 255, while the printed result
  // above still shows the full -1.
  EXPECT_EQ(minus_one.exit_code(), 255);
  EXPECT_EQ(minus_one.err, "");

  RunResult panicked = run_entry({"panic", "0"});
  // The panic is turned into the return value 101: the entry still comes back to its caller, which
  // prints the result and exits with it.
  EXPECT_EQ(panicked.out, "result 101\n");
  ASSERT_TRUE(panicked.exited()) << panicked.describe();
  EXPECT_EQ(panicked.exit_code(), 101);
  EXPECT_NE(panicked.err.find("panicked at "), std::string::npos) << panicked.err;
  // The leading ":\n" ties the message to the end of the location line without fixing the line and
  // column numbers in it.
  EXPECT_NE(panicked.err.find(":\nmain gave up\n"), std::string::npos) << panicked.err;
}

TEST(LangStart, APayloadWhoseDropPanicsIsAFatalError) {
  RunResult r = run_entry({"payload-drop-panics", "0"});
  ASSERT_TRUE(r.signaled()) << r.describe();
  EXPECT_EQ(r.term_signal(), SIGABRT);
  // Nothing on standard output means that the entry did not return, in contrast to the ordinary
  // panic above.
  EXPECT_EQ(r.out, "");
  // Only the end of the output is compared, which leaves out whatever the first panic printed
  // before its message.
  const std::string tail =
      "dropping the payload\n"
      "note: run with `NOLM_BACKTRACE=1` environment variable to display a "
      "backtrace\n"
      "fatal runtime error: drop of the panic payload panicked, aborting\n";
  // Without this check a short output would make the subtraction below wrap around, and substr
  // would throw instead of reporting a failure.
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

// Owns a temporary file that the fixture program fills with its report on descriptors 0 to 2. The
// report can't go to standard output, since that is one of the descriptors a test may close.
class FdFixture : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/nolm_rt_fds_XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable array, and path_ may
    // only be set after the call.
    int fd = mkstemp(name);
    ASSERT_NE(fd, -1);
    close(fd);
    path_ = name;
  }
  void TearDown() override { unlink(path_.c_str()); }

  // Runs the fixture with the given descriptors closed at its start and returns what it wrote to
  // the file. A bad exit is reported with EXPECT because ASSERT can't be used in a function that
  // returns a value.
  std::string run_with_closed(std::vector<int> closed) {
    RunOptions options;
    options.close_fds = std::move(closed);
    options.stdin_data = "";  // a pipe, so an untouched descriptor 0 is told from /dev/null
    RunResult r = run_entry({"fds", path_, "0"}, options);
    EXPECT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string path_;
};

TEST_F(FdFixture, AClosedStandardOutputIsOpenedOnDevNull) {
  std::string report = run_with_closed({1});
  // The comparison stops where the sharing lines start. If they were missing, find would give npos
  // and substr would take the whole report.
  EXPECT_EQ(report.substr(0, report.find("fd1 shares")),
            "fd0 pipe r\n"
            "fd1 /dev/null rw\n"
            "fd2 pipe w\n");
}

TEST_F(FdFixture, AllThreeClosedAreFilledByOneOpenAndTwoDups) {
  // Three separate opens of /dev/null would give the same three lines, so the sharing lines
  // checked further down are what prove the duplication.
  std::string report = run_with_closed({0, 1, 2});
  EXPECT_EQ(report.substr(0, report.find("fd1 shares")),
            "fd0 /dev/null rw\n"
            "fd1 /dev/null rw\n"
            "fd2 /dev/null rw\n");
  // The fixture answers "unknown" when it can't compare the descriptors. The paths have been
  // checked by then, so only the sharing check is skipped.
  if (report.find("unknown") != std::string::npos) GTEST_SKIP() << "kcmp unavailable";
  EXPECT_NE(report.find("fd1 shares fd0: yes\nfd2 shares fd0: yes\n"), std::string::npos) << report;
}

TEST(LangStart, SigpipeModes) {
  struct Case {
    const char* mode;
    Disposition inherited;
    const char* expected;
  };
  // Mode 0 ignores the signal and leaves the flag at 0. Mode 1 keeps what was inherited, hence its
  // two rows. Modes 2 and 3 force ignore and default, and each starts from the opposite
  // disposition so that the change shows. Modes 1 to 3 set the flag.
  const Case cases[] = {
      {"0", Disposition::Default, "sigpipe ignore flag 0\n"},
      {"1", Disposition::Ignore, "sigpipe ignore flag 1\n"},
      {"1", Disposition::Default, "sigpipe default flag 1\n"},
      {"2", Disposition::Default, "sigpipe ignore flag 1\n"},
      {"3", Disposition::Ignore, "sigpipe default flag 1\n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.signals = {{SIGPIPE, c.inherited}};
    RunResult r = run_entry({"sigpipe", c.mode}, options);
    EXPECT_EQ(r.out, std::string(c.expected) + "result 0\n")
        << "mode " << c.mode << " inherited "
        << (c.inherited == Disposition::Ignore ? "ignore" : "default");
  }
}

TEST(LangStart, AnUnknownSigpipeModeIsAnInitializationBug) {
  RunResult r = run_entry({"sigpipe", "4"});
  ASSERT_TRUE(r.signaled()) << r.describe();
  EXPECT_EQ(r.term_signal(), SIGABRT);
  EXPECT_EQ(r.out, "");
  // The closing parenthesis ends the part of the header that follows the thread name. The line
  // number after "mod:" is left open.
  EXPECT_NE(r.err.find(") panicked at library/std/src/sys/pal/unix/mod:"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(":\ninternal error: entered unreachable code\n"), std::string::npos)
      << r.err;
  // Two messages are expected from one failure: the panic's own report first, then this fatal
  // error as the last line.
  const std::string tail = "fatal runtime error: initialization or cleanup bug, aborting\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

TEST(Exit, ReenteringFromAnExitHandlerIsANonUnwindingPanic) {
  RunResult r = run_entry({"exit-reentrant", "0"});
  ASSERT_TRUE(r.signaled()) << r.describe();
  EXPECT_EQ(r.term_signal(), SIGABRT);
  EXPECT_NE(r.err.find(":\nstd::process::exit called re-entrantly\n"), std::string::npos) << r.err;
  // The process must end by abort here, not with an exit code, although it was already on its way
  // out through exit.
  const std::string tail = "thread caused non-unwinding panic. aborting.\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

TEST(Exit, ASecondThreadBlocksAndTheFirstThreadsCodeWins) {
  RunResult r = run_entry({"exit-two-threads", "0"});
  // There is no "result" line because exit does not return to the entry's caller.
  EXPECT_EQ(r.out, "second thread blocked\n");
  ASSERT_TRUE(r.exited()) << r.describe();
  // 7 is the code of the thread that called exit first. The blocked thread must not replace it.
  EXPECT_EQ(r.exit_code(), 7);
}

TEST(Panic, ThatCannotStartUnwindingIsAFatalError) {
  // A thread with no catch point at all: the unwinder reaches the end of
  // the stack (_URC_END_OF_STACK, 5) in its search.
  RunResult r = run_entry({"no-catch-thread", "0"});
  ASSERT_TRUE(r.signaled()) << r.describe();
  EXPECT_EQ(r.term_signal(), SIGABRT);
  // The thread has no name, so the header shows a placeholder, followed by an opening parenthesis.
  EXPECT_NE(r.err.find("\nthread '<unnamed>' ("), std::string::npos) << r.err;
  const std::string tail = "fatal runtime error: failed to initiate panic, error 5, aborting\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

TEST(Args, TheLoadTimeHookSavedThisProcesssArguments) {
  // This binary's main is the test framework's, not the library's entry:
  // only the initialiser array can have saved them.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // The kernel's copy of the command line separates arguments with NUL bytes, so reading up to
  // each NUL yields one argument at a time, empty ones included.
  std::vector<std::string> expected;
  std::string arg;
  while (std::getline(in, arg, '\0')) expected.push_back(arg);

  // The framework has since removed its own flags from the vector in
  // place, so only the count and the program name are compared.
  namespace imp = nolm::std::sys::args::unix::imp;
  ASSERT_EQ(imp::ARGC.load(), static_cast<nolm::isize>(expected.size()));
  const char* const* argv = imp::ARGV.load();
  ASSERT_NE(argv, nullptr);
  ASSERT_NE(argv[0], nullptr);
  EXPECT_EQ(std::string(argv[0]), expected[0]);
}

// Each EXPECT_EXIT runs its statement in a child process and matches the child's standard error
// against a regular expression. The anchors at both ends rule out extra output.
TEST(RtabortDeathTest, WritesTheFatalRuntimeErrorAndAborts) {
  EXPECT_EXIT(nolm::std::rt::rtabort("Nolm panics must be rethrown"),
              testing::KilledBySignal(SIGABRT),
              "^fatal runtime error: Nolm panics must be rethrown, aborting\n$");
  // Line breaks inside the message are kept as they are, so ", aborting" ends up on a line of its
  // own.
  EXPECT_EXIT(nolm::std::rt::rtabort(
                  "\nAttempted to access thread-local data while allocating said data.\n"),
              testing::KilledBySignal(SIGABRT),
              "^fatal runtime error: \nAttempted to access thread-local data while allocating "
              "said data.\n, aborting\n$");
  EXPECT_EXIT(nolm::std::rt::rtabort(NOLM_FORMAT_ARGS("failed to initiate panic, error {}", 3u)),
              testing::KilledBySignal(SIGABRT),
              "^fatal runtime error: failed to initiate panic, error 3, aborting\n$");
}

TEST(RtabortDeathTest, AClosedStandardErrorIsIgnored) {
  // The close happens in the child only, so the test runner keeps its standard error. What counts
  // is that the failed write does not stop the abort.
  EXPECT_EXIT(
      {
        close(2);
        nolm::std::rt::rtabort("nobody reads this");
      },
      testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
