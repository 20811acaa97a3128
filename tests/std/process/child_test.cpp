// Children after the start: waiting, signalling, collecting output through
// two pipes at once, feeding stdin.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/process.h"
#include "support/panic_message.h"
#include "support/process.h"
#include "support/text.h"

namespace {

using nolm::std::ffi::OsStr;
using nolm::std::process::Child;
using nolm::std::process::Command;
using nolm::std::process::ExitStatus;
using nolm::std::process::Output;
using nolm::std::process::Stdio;

Command child(std::initializer_list<const char*> args) {
  static const std::string path = nolm_test::fixture_path("proc_child");
  Command c = Command::new_(nolm::Str(path.data(), path.size()));
  for (const char* a : args) c.arg(nolm::Str::from_cstr(a));
  return c;
}
using nolm_test::text;

TEST(ChildTest, OutputCollectsBothStreamsWithoutDeadlock) {
  // 1 MiB to each stream, interleaved: far more than a pipe holds, so
  // reading one stream to its end first would block the child forever.
  constexpr size_t N = 1 << 20;
  for (bool fork_path : {false, true}) {
    Command c = child({"flood", "1048576"});
    if (fork_path) c.uid(getuid());
    Output o = c.output().unwrap();
    EXPECT_TRUE(o.status.success());
    ASSERT_EQ(o.stdout.len(), N);
    ASSERT_EQ(o.stderr.len(), N);
    bool out_ok = true, err_ok = true;
    for (size_t i = 0; i < N; ++i) {
      out_ok &= o.stdout.as_slice()[i] == nolm::u8('a' + i % 26);
      err_ok &= o.stderr.as_slice()[i] == nolm::u8('A' + i % 26);
    }
    EXPECT_TRUE(out_ok);
    EXPECT_TRUE(err_ok);
  }
}

TEST(ChildTest, OutputWithOnlyOneOrNoPipe) {
  Output only_out = child({"stdout", "hello"}).stderr(Stdio::null()).output().unwrap();
  EXPECT_EQ(text(only_out.stdout), "hello");
  EXPECT_EQ(only_out.stderr.len(), 0u);
  Output none =
      child({"stdout", "x"}).stdout(Stdio::null()).stderr(Stdio::null()).output().unwrap();
  EXPECT_EQ(none.stdout.len(), 0u);
  // output() gives the child /dev/null as stdin: cat ends at once.
  Output cat = child({"cat"}).output().unwrap();
  EXPECT_TRUE(cat.status.success());
  EXPECT_EQ(cat.stdout.len(), 0u);
}

TEST(ChildTest, StdinPipeFeedsTheChildAndWaitClosesIt) {
  Child c = child({"cat"}).stdin(Stdio::piped()).stdout(Stdio::piped()).spawn().unwrap();
  ASSERT_TRUE(c.stdin.is_some());
  ASSERT_TRUE(c.stdin
                  ->write_all(nolm::Slice<const nolm::u8>(
                      reinterpret_cast<const nolm::u8*>("piped data"), 10))
                  .is_ok());
  // wait_with_output closes stdin first, so cat sees end of input.
  Output o = std::move(c).wait_with_output().unwrap();
  EXPECT_EQ(text(o.stdout), "piped data");

  // A pipeline: one child's stdout is the next one's stdin.
  Child first = child({"stdout", "through two"}).stdout(Stdio::piped()).spawn().unwrap();
  Output second =
      child({"cat"}).stdin(Stdio::from(std::move(*first.stdout.take()))).output().unwrap();
  EXPECT_EQ(text(second.stdout), "through two");
  EXPECT_TRUE(first.wait().unwrap().success());
}

TEST(ChildTest, StatusesOfExitsAndSignals) {
  EXPECT_EQ(child({"exit", "3"}).status().unwrap().code(), nolm::Option<nolm::i32>(3));
  ExitStatus killed = child({"signal", "15"}).status().unwrap();
  EXPECT_EQ(killed.code(), nolm::Option<nolm::i32>(nolm::None));
  EXPECT_EQ(killed.signal(), nolm::Option<nolm::i32>(15));
  EXPECT_EQ(text(NOLM_FORMAT("{}", killed)), "signal: 15 (SIGTERM)");
  // The status is the one waitpid reports for the same child.
  nolm_test::RunOptions o;
  o.args = {"signal", "15"};
  EXPECT_EQ(nolm_test::run_fixture("proc_child", o).status, killed.into_raw());
}

TEST(ChildTest, TryWaitDoesNotCacheARunningChildAndCachesAnEndedOne) {
  for (bool pidfd : {false, true}) {
    Child c = child({"sleep"}).create_pidfd(pidfd).spawn().unwrap();
    EXPECT_TRUE(c.try_wait().unwrap().is_none());
    EXPECT_TRUE(c.as_inner().cached_status().is_none());
    ASSERT_TRUE(c.kill().is_ok());
    // Poll until the end is visible (no timing assumption: the kill is sent).
    nolm::Option<ExitStatus> s = nolm::None;
    while (s.is_none()) s = c.try_wait().unwrap();
    EXPECT_EQ(s->signal(), nolm::Option<nolm::i32>(9));
    EXPECT_TRUE(c.as_inner().cached_status().is_some());
    // Reaped: waitpid no longer knows it, but wait answers from the cache.
    int status;
    EXPECT_EQ(waitpid(pid_t(c.id()), &status, WNOHANG), -1);
    EXPECT_EQ(c.wait().unwrap(), *s);
  }
}

TEST(ChildTest, KillAfterWaitSendsNothing) {
  for (bool pidfd : {false, true}) {
    Child c = child({"exit", "0"}).create_pidfd(pidfd).spawn().unwrap();
    EXPECT_TRUE(c.wait().unwrap().success());
    // The pid is free for reuse; a signal must not go to whoever has it.
    EXPECT_TRUE(c.kill().is_ok());
    EXPECT_TRUE(c.send_signal(SIGTERM).is_ok());
  }
  // Before the wait, the signal is real.
  Child sleeper = child({"sleep"}).spawn().unwrap();
  ASSERT_TRUE(sleeper.send_signal(SIGUSR1).is_ok());
  EXPECT_EQ(sleeper.wait().unwrap().signal(), nolm::Option<nolm::i32>(SIGUSR1));
}

TEST(ChildTest, ExitOkAndItsError) {
  Output good = child({"stdout", "x"}).output().unwrap();
  auto ok = std::move(good).exit_ok();
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(text(ok.value().stdout), "x");

  auto bad = child({"exit", "5"}).output().unwrap();
  auto err = std::move(bad).exit_ok();
  ASSERT_TRUE(err.is_err());
  EXPECT_EQ(text(NOLM_FORMAT("{}", err.error())), "process exited unsuccessfully: exit status: 5");
  EXPECT_EQ(err.error().code(), nolm::Option<nolm::i32>(5));
  auto sig = child({"signal", "9"}).status().unwrap().exit_ok();
  ASSERT_TRUE(sig.is_err());
  EXPECT_TRUE(sig.error().code().is_none());
}

TEST(ChildTest, DebugForms) {
  Child c = child({"exit", "0"}).stdout(Stdio::piped()).spawn().unwrap();
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", c)),
            "Child { stdin: None, stdout: Some(ChildStdout { .. }), stderr: None, .. }");
  c.wait().unwrap();
}

TEST(ChildTest, ProcessIds) {
  EXPECT_EQ(nolm::std::process::id(), nolm::u32(getpid()));
  EXPECT_EQ(nolm::std::process::parent_id(), nolm::u32(getppid()));
}

}  // namespace

namespace {

std::vector<std::string> output_lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(s.substr(start, nl - start));
  return out;
}

TEST(ChildTest, WaitsSurviveSignalsThatInterruptThem) {
  // The fixture's SIGUSR1 handler has no SA_RESTART: every signal that
  // lands while the program sleeps in waitid, waitpid or poll interrupts
  // that call, and the wait must go on until the child is killed.
  nolm_test::RunOptions options;
  options.args = {"pidfd", "pid", "bare", "output"};
  options.deadline_ms = 60'000;
  nolm_test::RunResult r = nolm_test::run_fixture("wait_signals", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(output_lines(r.out), (std::vector<std::string>{
                                     "pidfd ok signal: 9 (SIGKILL) signals=5",
                                     "pid ok signal: 9 (SIGKILL) signals=5",
                                     "bare ok signal: 9 (SIGKILL) signals=5",
                                     "output ok signal: 9 (SIGKILL) signals=5",
                                 }));
}

}  // namespace
