// Starting children: which way a spawn goes, what reaches the child
// (arguments, environment, directory, descriptors, SIGPIPE), failures, and
// process descriptors.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/env.h"
#include "std/src/process.h"
#include "std/src/sys/process/unix/spawn.h"
#include "support/process.h"

namespace {

using nolm::std::ffi::OsStr;
using nolm::std::process::Command;
using nolm::std::process::Output;
using nolm::std::process::Stdio;

std::string child_path() {
  return nolm_test::fixture_path("proc_child");
}
OsStr os(const std::string& s) {
  return nolm::Str(s.data(), s.size());
}
std::string out_of(const Output& o) {
  return std::string(reinterpret_cast<const char*>(o.stdout.as_slice().ptr), o.stdout.len());
}
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The child commands, once on the spawn path and once on the fork path
// (a user id forces it).
enum class Path { Spawn, Fork };
Command child(Path path, std::initializer_list<const char*> args) {
  Command c = Command::new_(os(child_path()));
  for (const char* a : args) c.arg(nolm::Str::from_cstr(a));
  if (path == Path::Fork) c.uid(getuid());
  return c;
}

TEST(SpawnTest, PathTakenFollowsWhatTheCommandAsks) {
  // Each line: case spawnp=N fork=N pidfd_spawnp=N outcome zombies=N.
  const std::map<std::string, std::string> expected = {
      {"plain", "spawnp=1 fork=0 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"uid", "spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"gid", "spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"cwd", "spawnp=1 fork=0 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"env_clear_bare", "spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"env_clear_abs", "spawnp=1 fork=0 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"path_bare", "spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"lower_path_bare", "spawnp=1 fork=0 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"pre_exec", "spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"groups", "spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      {"setsid", "spawnp=1 fork=0 pidfd_spawnp=0 ok exit status: 0 zombies=0"},
      // A missing program is ENOENT from both paths; the forked child is
      // reaped before the error comes back (no zombie is left for the
      // fixture to collect).
      {"missing_spawn",
       "spawnp=1 fork=0 pidfd_spawnp=0 err 2 No such file or directory (os error 2) zombies=0"},
      {"missing_fork",
       "spawnp=0 fork=1 pidfd_spawnp=0 err 2 No such file or directory (os error 2) zombies=0"},
      {"missing_bare_fork",
       "spawnp=0 fork=1 pidfd_spawnp=0 err 2 No such file or directory (os error 2) zombies=0"},
      {"pre_exec_errno",
       "spawnp=0 fork=1 pidfd_spawnp=0 err 13 Permission denied (os error 13) zombies=0"},
      {"pre_exec_no_errno",
       "spawnp=0 fork=1 pidfd_spawnp=0 err 22 Invalid argument (os error 22) zombies=0"},
      // No spawn at all for a zero byte.
      {"nul_arg",
       "spawnp=0 fork=0 pidfd_spawnp=0 err -1 nul byte found in provided data zombies=0"},
      {"nul_env",
       "spawnp=0 fork=0 pidfd_spawnp=0 err -1 nul byte found in provided data zombies=0"},
      // Without pidfd_spawnp the descriptor comes through the socket pair.
      {"pidfd", "spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 7 pidfd zombies=0"},
      {"pidfd_uid", "spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 7 pidfd zombies=0"},
  };
  nolm_test::RunOptions options;
  for (const auto& [name, line] : expected) options.args.push_back(name);
  nolm_test::RunResult r = nolm_test::run_fixture("spawn_paths", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  std::map<std::string, std::string> got;
  for (const std::string& l : lines(r.out))
    got[l.substr(0, l.find(' '))] = l.substr(l.find(' ') + 1);
  for (const auto& [name, line] : expected) EXPECT_EQ(got[name], line) << name;
}

TEST(SpawnTest, PidfdComesStraightFromPidfdSpawnpWhenTheLibraryHasIt) {
  nolm_test::RunOptions options;
  options.args = {"pidfd", "pidfd_uid", "plain"};
  options.env = {"SPAWN_PATHS_PIDFD_SPAWNP=1"};
  nolm_test::RunResult r = nolm_test::run_fixture("spawn_paths", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{
                "pidfd spawnp=0 fork=0 pidfd_spawnp=1 ok exit status: 7 pidfd zombies=0",
                "pidfd_uid spawnp=0 fork=1 pidfd_spawnp=0 ok exit status: 7 pidfd zombies=0",
                "plain spawnp=1 fork=0 pidfd_spawnp=0 ok exit status: 0 zombies=0",
            }));
}

TEST(SpawnTest, ChildWhosePidCannotBeReadIsKilledAndReaped) {
  // pidfd_spawnp starts the child, then pidfd_getpid fails for it: the
  // spawn reports the failure and leaves no process behind, neither
  // running nor a zombie (the kernel's waitid tells).
  nolm_test::RunOptions options;
  options.args = {"pidfd_sleep", "plain"};
  options.env = {"SPAWN_PATHS_PIDFD_SPAWNP=getpid_fails"};
  nolm_test::RunResult r = nolm_test::run_fixture("spawn_paths", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "pidfd_sleep spawnp=0 fork=0 pidfd_spawnp=1 err -1 pidfd_spawnp "
                              "succeeded but the child's PID could not be obtained zombies=0",
                              "plain spawnp=1 fork=0 pidfd_spawnp=0 ok exit status: 0 zombies=0",
                          }));
  // The same command with a working pidfd_getpid, for comparison.
  options.env = {"SPAWN_PATHS_PIDFD_SPAWNP=1"};
  r = nolm_test::run_fixture("spawn_paths", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(lines(r.out)[0],
            "pidfd_sleep spawnp=0 fork=0 pidfd_spawnp=1 ok signal: 9 (SIGKILL) pidfd zombies=0");
}

TEST(SpawnTest, WithoutProcessDescriptorsTheChildStartsWithoutOne) {
  nolm_test::RunResult r = nolm_test::run_fixture("pidfd_blocked");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  if (r.out == "seccomp unavailable\n") GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"spawn no pidfd was created. exit status: 3",
                                                    "fork no pidfd was created. exit status: 4"}));
}

// The kernel's own record of what a pidfd refers to.
int pidfd_target(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(info, line);)
    if (line.rfind("Pid:", 0) == 0) return std::stoi(line.substr(4));
  return -1;
}

TEST(SpawnTest, PidfdRefersToTheChildAndServesWaitAndKill) {
  for (Path path : {Path::Spawn, Path::Fork}) {
    nolm::std::process::Child c = child(path, {"sleep"}).create_pidfd(true).spawn().unwrap();
    auto fd = c.pidfd();
    ASSERT_TRUE(fd.is_ok());
    EXPECT_EQ(pidfd_target(fd.value().as_raw_fd()), int(c.id()));
    EXPECT_TRUE(fcntl(fd.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC);
    auto pidfd = std::move(c).into_pidfd();
    ASSERT_TRUE(pidfd.is_ok());
    EXPECT_TRUE(pidfd.value().try_wait().unwrap().is_none());
    ASSERT_TRUE(pidfd.value().kill().is_ok());
    auto status = pidfd.value().wait().unwrap();
    EXPECT_EQ(status.signal(), nolm::Option<nolm::i32>(9));
  }
  // Without a request there is none, and into_pidfd gives the child back.
  nolm::std::process::Child plain = child(Path::Spawn, {"exit", "0"}).spawn().unwrap();
  ASSERT_TRUE(plain.pidfd().is_err());
  nolm::String message = NOLM_FORMAT("{}", plain.pidfd().error());
  EXPECT_EQ(std::string(message.as_str().ptr, message.len()), "no pidfd was created.");
  EXPECT_EQ(plain.pidfd().error().kind(), nolm::std::io::ErrorKind::Uncategorized);
  auto back = std::move(plain).into_pidfd();
  ASSERT_TRUE(back.is_err());
  EXPECT_TRUE(std::move(back).error().wait().unwrap().success());
}

TEST(SpawnTest, ArgumentsEnvironmentAndDirectoryReachTheChild) {
  for (Path path : {Path::Spawn, Path::Fork}) {
    Output args = child(path, {"args", "a b", "", "c"}).arg0("renamed").output().unwrap();
    EXPECT_EQ(lines(out_of(args)), (std::vector<std::string>{"renamed", "args", "a b", "", "c"}));

    Output cwd = child(path, {"cwd"}).current_dir("/").output().unwrap();
    EXPECT_EQ(out_of(cwd), "/\n");

    Output env = child(path, {"env"}).env_clear().env("B", "2").env("A", "1").output().unwrap();
    EXPECT_EQ(lines(out_of(env)), (std::vector<std::string>{"A=1", "B=2"}));

    ASSERT_TRUE(nolm::std::env::set_var("NOLM_SPAWN_REMOVED", "x").is_ok());
    Output overlay = child(path, {"env"})
                         .env("NOLM_SPAWN_ADDED", "y")
                         .env_remove("NOLM_SPAWN_REMOVED")
                         .output()
                         .unwrap();
    nolm::std::env::remove_var("NOLM_SPAWN_REMOVED").unwrap();
    std::vector<std::string> got = lines(out_of(overlay));
    EXPECT_NE(std::find(got.begin(), got.end(), "NOLM_SPAWN_ADDED=y"), got.end());
    for (const std::string& e : got) EXPECT_NE(e.rfind("NOLM_SPAWN_REMOVED=", 0), 0u);
  }
}

TEST(SpawnTest, PathInTheOverlayIsTheOneSearched) {
  // The child's PATH leads to the fixture directory; the parent's does not.
  std::string dir = child_path().substr(0, child_path().rfind('/'));
  Output o =
      Command::new_("proc_child").env("PATH", os(dir)).arg("stdout").arg("found").output().unwrap();
  EXPECT_EQ(out_of(o), "found");
  auto missing = Command::new_("proc_child").env("PATH", "/nonexistent").output();
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), nolm::std::io::ErrorKind::NotFound);
}

// Descriptors above 2 that this process was given open across exec by
// whoever started it; a child inherits them from us as it would from any
// program.
std::vector<std::string> inherited_fds() {
  std::vector<std::string> fds;
  for (int fd = 3; fd < 1024; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags != -1 && !(flags & FD_CLOEXEC)) fds.push_back(std::to_string(fd));
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

TEST(SpawnTest, ChildHasExactlyTheThreeStandardDescriptors) {
  // Descriptors of ours that must not leak: a plain one, a pipe and a
  // socket pair, all made close-on-exec as the library makes them.
  int extra = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::vector<std::string> expected = {"0", "1", "2"};
  for (const std::string& fd : inherited_fds()) expected.push_back(fd);
  for (Path path : {Path::Spawn, Path::Fork}) {
    for (bool piped : {false, true}) {
      Command c = child(path, {"fds"});
      if (piped)
        c.stdin(Stdio::piped()).stderr(Stdio::piped());
      else
        c.stdin(Stdio::null()).stderr(Stdio::null());
      c.create_pidfd(true);
      Output o = c.output().unwrap();
      std::vector<std::string> got = lines(out_of(o));
      std::sort(got.begin() + (got.size() >= 3 ? 3 : got.size()), got.end());
      EXPECT_EQ(got, expected) << (path == Path::Spawn ? "spawn" : "fork")
                               << (piped ? " piped" : " null");
    }
  }
  close(extra);
  close(sv[0]);
  close(sv[1]);
}

TEST(SpawnTest, ParentKeepsNoCopyOfTheChildSideDescriptors) {
  auto count_fds = [] {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) != -1) ++n;
    return n;
  };
  int before = count_fds();
  for (Path path : {Path::Spawn, Path::Fork}) {
    nolm::std::process::Child c = child(path, {"cat"})
                                      .stdin(Stdio::piped())
                                      .stdout(Stdio::piped())
                                      .stderr(Stdio::null())
                                      .spawn()
                                      .unwrap();
    // Only the parent's two ends are new.
    EXPECT_EQ(count_fds(), before + 2);
    c.stdin = nolm::None;
    std::move(c).wait_with_output().unwrap();
    EXPECT_EQ(count_fds(), before);
    // Failure paths close everything too.
    Command missing = Command::new_("/nonexistent").stdout(Stdio::piped()).stdin(Stdio::piped());
    if (path == Path::Fork) missing.uid(getuid());
    EXPECT_TRUE(missing.spawn().is_err());
    EXPECT_EQ(count_fds(), before);
  }
}

TEST(SpawnTest, SigpipeIsResetToDefaultInTheChild) {
  // This test program chose no SIGPIPE mode: children start with the
  // default action even when we ignore it.
  struct sigaction old;
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old);
  for (Path path : {Path::Spawn, Path::Fork})
    EXPECT_EQ(out_of(child(path, {"sigpipe"}).output().unwrap()), "default\n");
  sigaction(SIGPIPE, &old, nullptr);

  // A program that chose its own mode passes its disposition on.
  nolm_test::RunResult r = nolm_test::run_fixture("sigpipe_spawner");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(r.out, "spawn ignore\nfork ignore\n");
}

TEST(SpawnTest, ProcessGroupAndSession) {
  for (Path path : {Path::Spawn, Path::Fork}) {
    std::string ids = out_of(child(path, {"ids"}).process_group(0).output().unwrap());
    int uid, gid, pgid, sid;
    ASSERT_EQ(sscanf(ids.c_str(), "%d %d %d %d", &uid, &gid, &pgid, &sid), 4) << ids;
    EXPECT_NE(pgid, getpgid(0));

    std::string sess = out_of(child(path, {"ids"}).setsid(true).output().unwrap());
    ASSERT_EQ(sscanf(sess.c_str(), "%d %d %d %d", &uid, &gid, &pgid, &sid), 4) << sess;
    EXPECT_EQ(pgid, sid);
    EXPECT_NE(sid, getsid(0));
  }
}

TEST(SpawnTest, PreExecClosuresRunInOrderInTheChild) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  int w = p[1];
  Command c = child(Path::Spawn, {"exit", "0"});
  c.pre_exec([w] {
    (void)!write(w, "1", 1);
    return nolm::std::io::Result<nolm::Unit>(nolm::Ok());
  });
  c.pre_exec([w] {
    (void)!write(w, "2", 1);
    return nolm::std::io::Result<nolm::Unit>(nolm::Ok());
  });
  EXPECT_TRUE(c.status().unwrap().success());
  EXPECT_TRUE(c.status().unwrap().success());  // a command spawns again
  close(p[1]);
  char buf[8] = {};
  EXPECT_EQ(read(p[0], buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "1212");
  close(p[0]);
}

TEST(SpawnTest, ExecReplacesTheProcessOrReturnsTheError) {
  // Failure returns in the calling process.
  nolm::std::io::Error e = Command::new_("/nonexistent/program").exec();
  EXPECT_EQ(e.raw_os_error(), nolm::Option<nolm::i32>(2));
  nolm::std::io::Error nul = Command::new_("x")
                                 .arg(OsStr::from_bytes(nolm::Slice<const nolm::u8>(
                                     reinterpret_cast<const nolm::u8*>("\0"), 1)))
                                 .exec();
  EXPECT_EQ(nul.kind(), nolm::std::io::ErrorKind::InvalidInput);
  // Success replaces a forked copy of this process.
  pid_t pid = fork();
  if (pid == 0) {
    Command::new_(os(child_path())).arg("exit").arg("42").exec();
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

}  // namespace

namespace {

TEST(SpawnTest, PreExecClosuresMayUseTheEnvironment) {
  // Each closure sets and reads back a variable; the program it then runs
  // shows it. A closure stuck on the environment lock would hang the
  // fixture until the deadline.
  nolm_test::RunOptions options;
  options.args = {"spawn", "reader_held", "exec"};
  options.deadline_ms = 60'000;
  nolm_test::RunResult r = nolm_test::run_fixture("pre_exec_env", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err << r.out;
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{"spawn spawn", "reader_held reader_held", "exec exec"}));
}

}  // namespace
