// The fixture runner itself: the behaviour every process-level test relies on.
#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using nolm_test::Disposition;
using nolm_test::run_program;
using nolm_test::RunOptions;
using nolm_test::RunResult;

RunResult sh(const std::string& script, RunOptions options = {}) {
  options.args.insert(options.args.begin(), {"-c", script});
  return run_program("/bin/sh", options);
}

TEST(RunProgram, CapturesLargeOutputOnBothStreamsAndFeedsLargeInput) {
  std::string input(300000, 'x');
  for (size_t i = 0; i < input.size(); i += 1000) input[i] = '\n';
  RunOptions options;
  options.stdin_data = input;
  // More than a pipe's buffer on each stream, interleaved with reading input.
  RunResult r = sh("cat; head -c 200000 /dev/zero >&2; echo done", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe();
  EXPECT_EQ(r.out, input + "done\n");
  EXPECT_EQ(r.err, std::string(200000, '\0'));
}

TEST(RunProgram, StandardInputIsEmptyByDefault) {
  RunResult r = sh("wc -c");
  EXPECT_EQ(r.out, "0\n");
}

TEST(RunProgram, ReportsExitCodesSignalsAndExecFailures) {
  RunResult code = sh("exit 42");
  EXPECT_TRUE(code.exited());
  EXPECT_EQ(code.exit_code(), 42);

  RunResult killed = sh("kill -TERM $$");
  ASSERT_TRUE(killed.signaled()) << killed.describe();
  EXPECT_EQ(killed.term_signal(), SIGTERM);

  RunResult missing = run_program("/nonexistent/program");
  EXPECT_EQ(missing.exec_errno, ENOENT);
  EXPECT_FALSE(missing.exited());
}

TEST(RunProgram, AddsReplacesAndRemovesEnvironmentVariables) {
  ::setenv("NOLM_TEST_INHERITED", "kept", 1);
  ::setenv("NOLM_TEST_REPLACED", "old", 1);
  RunOptions options;
  options.env = {"NOLM_TEST_ADDED=new", "NOLM_TEST_REPLACED=replaced"};
  options.unset_env = {"HOME"};
  RunResult r =
      sh("echo \"$NOLM_TEST_INHERITED $NOLM_TEST_ADDED $NOLM_TEST_REPLACED "
         "${HOME-unset}\"; env | grep -c '^NOLM_TEST_REPLACED='",
         options);
  ::unsetenv("NOLM_TEST_INHERITED");
  ::unsetenv("NOLM_TEST_REPLACED");
  EXPECT_EQ(r.out, "kept new replaced unset\n1\n");
}

// The ignored-signal mask of the shell, from /proc.
unsigned long ignored_mask(const RunOptions& options) {
  RunResult r = sh("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status", options);
  return std::strtoul(r.out.c_str(), nullptr, 16);
}

TEST(RunProgram, SetsSignalDispositions) {
  const unsigned long pipe_bit = 1ul << (SIGPIPE - 1);
  RunOptions ignore;
  ignore.signals = {{SIGPIPE, Disposition::Ignore}};
  EXPECT_NE(ignored_mask(ignore) & pipe_bit, 0u);
  RunOptions reset;
  reset.signals = {{SIGPIPE, Disposition::Default}};
  EXPECT_EQ(ignored_mask(reset) & pipe_bit, 0u);
}

TEST(RunProgram, ClosesRequestedDescriptorsAndOnlyInheritsListedOnes) {
  RunOptions close_out;
  close_out.close_fds = {1};
  RunResult closed =
      sh("if [ -e /proc/$$/fd/1 ]; then echo open >&2; else echo closed >&2; fi", close_out);
  EXPECT_EQ(closed.err, "closed\n");

  // A descriptor of the test process without close-on-exec.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  const std::string probe =
      "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && echo open || echo shut";
  EXPECT_EQ(sh(probe).out, "shut\n");
  RunOptions inherit;
  inherit.inherit_fds = {fd};
  EXPECT_EQ(sh(probe, inherit).out, "open\n");
  ::close(fd);
}

}  // namespace

// A fixture that never ends is killed at the deadline, and the result says
// so instead of the test hanging until the suite's limit.
TEST(RunProgram, KillsAFixtureThatOutlivesItsDeadline) {
  RunOptions options;
  options.deadline_ms = 500;
  RunResult r = nolm_test::run_fixture("hang", options);
  EXPECT_TRUE(r.timed_out);
  ASSERT_TRUE(r.signaled()) << r.describe();
  EXPECT_EQ(r.term_signal(), SIGKILL);
  EXPECT_EQ(r.describe(), "killed at the deadline of 500 ms");
  // What it wrote before is kept (it may not have got that far).
  EXPECT_TRUE(r.out.empty() || r.out == "waiting\n") << r.out;

  // One that ends in time is not marked.
  RunResult quick = run_program("/bin/true");
  EXPECT_FALSE(quick.timed_out);
  EXPECT_TRUE(quick.exited()) << quick.describe();
}
