// Fixture: which way the library starts a child, and what it reports.
//
// The program defines its own `posix_spawnp`, `fork`, `pidfd_spawnp` and
// `pidfd_getpid`; the library's calls resolve to them (an executable's
// definitions come first in symbol lookup). They count the calls and hand
// them on to the C library. `pidfd_spawnp` and `pidfd_getpid` exist only
// as weak references in the library (this C library may lack them): here
// they are emulated with posix_spawnp + pidfd_open and /proc/self/fdinfo,
// and only when SPAWN_PATHS_PIDFD_SPAWNP=1 is set; otherwise
// `pidfd_getpid` fails with ENOSYS, which tells the library to take the
// fork path for a process descriptor. With SPAWN_PATHS_PIDFD_SPAWNP=
// getpid_fails, `pidfd_spawnp` works but `pidfd_getpid` answers only for
// this process itself (so the probe passes) and fails with ESRCH for a
// child.
//
// Each argument names a case; for each the program prints one line
//   <case> spawnp=<n> fork=<n> pidfd_spawnp=<n> <outcome>
// where <outcome> is "ok <exit status>" or "err <error number> <error>",
// followed by " pidfd" when the child has a process descriptor,
// " zombies=<n>" with the number of unreaped children left and, when the
// kernel says a child is still running after that, " running-child" (the
// program then kills it).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/process.h"

namespace {

int spawnp_calls = 0;
int fork_calls = 0;
int pidfd_spawnp_calls = 0;
pid_t last_pidfd_spawnp_child = -1;

using SpawnpFn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                         const posix_spawnattr_t*, char* const[], char* const[]);
using ForkFn = pid_t (*)();

SpawnpFn real_spawnp() {
  static SpawnpFn f = reinterpret_cast<SpawnpFn>(dlsym(RTLD_NEXT, "posix_spawnp"));
  return f;
}

const char* pidfd_spawnp_mode() {
  const char* v = getenv("SPAWN_PATHS_PIDFD_SPAWNP");
  return v != nullptr ? v : "";
}
bool emulate_pidfd_spawnp() {
  return strcmp(pidfd_spawnp_mode(), "1") == 0 || strcmp(pidfd_spawnp_mode(), "getpid_fails") == 0;
}

}  // namespace

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attrs, char* const argv[],
                            char* const envp[]) {
  ++spawnp_calls;
  return real_spawnp()(pid, file, actions, attrs, argv, envp);
}

extern "C" pid_t fork() {
  static ForkFn real = reinterpret_cast<ForkFn>(dlsym(RTLD_NEXT, "fork"));
  ++fork_calls;
  return real();
}

extern "C" int pidfd_getpid(int fd) {
  if (!emulate_pidfd_spawnp()) {
    errno = ENOSYS;
    return -1;
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
  FILE* f = fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  int pid = -1;
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, "Pid:", 4) == 0) pid = atoi(line + 4);
  fclose(f);
  if (pid <= 0) {
    errno = EBADF;
    return -1;
  }
  if (strcmp(pidfd_spawnp_mode(), "getpid_fails") == 0 && pid != getpid()) {
    errno = ESRCH;
    return -1;
  }
  return pid;
}

extern "C" int pidfd_spawnp(int* pidfd, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attrs, char* const argv[],
                            char* const envp[]) {
  ++pidfd_spawnp_calls;
  pid_t pid;
  int r = real_spawnp()(&pid, file, actions, attrs, argv, envp);
  if (r != 0) return r;
  last_pidfd_spawnp_child = pid;
  int fd = int(syscall(434, pid, 0));
  if (fd < 0) return errno;
  *pidfd = fd;
  return 0;
}

namespace {

namespace process = nolm::std::process;
using process::Command;

std::string fixture(const char* name) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self(buf, n > 0 ? size_t(n) : 0);
  return self.substr(0, self.rfind('/') + 1) + name;
}

int count_zombies() {
  int n = 0;
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) ++n;
  return n;
}

// The kernel's answer: does this process have a child at all (running, as
// the zombies are gone)? ECHILD means none.
bool has_children() {
  siginfo_t info;
  memset(&info, 0, sizeof info);
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

void run_case(const char* name) {
  std::string child = fixture("proc_child");
  nolm::std::ffi::OsStr child_os = nolm::Str(child.c_str(), child.size());
  nolm::Option<Command> cmd = nolm::None;
  std::string c = name;
  if (c == "plain") {
    cmd = Command::new_(child_os).arg("exit").arg("0");
  } else if (c == "uid") {
    cmd = Command::new_(child_os).arg("exit").arg("0").uid(getuid());
  } else if (c == "gid") {
    cmd = Command::new_(child_os).arg("exit").arg("0").gid(getgid());
  } else if (c == "cwd") {
    cmd = Command::new_(child_os).arg("exit").arg("0").current_dir("/");
  } else if (c == "env_clear_bare") {
    cmd = Command::new_("true").env_clear();
  } else if (c == "env_clear_abs") {
    cmd = Command::new_("/bin/true").env_clear();
  } else if (c == "path_bare") {
    cmd = Command::new_("true").env("PATH", "/bin:/usr/bin");
  } else if (c == "lower_path_bare") {
    cmd = Command::new_("true").env("path", "/nowhere");
  } else if (c == "pre_exec") {
    cmd = Command::new_(child_os).arg("exit").arg("0").pre_exec(
        [] { return nolm::std::io::Result<nolm::Unit>(nolm::Ok()); });
  } else if (c == "groups") {
    nolm::u32 g = getgid();
    cmd = Command::new_(child_os).arg("exit").arg("0").groups(nolm::Slice<const nolm::u32>(&g, 1));
  } else if (c == "setsid") {
    cmd = Command::new_(child_os).arg("exit").arg("0").setsid(true);
  } else if (c == "missing_spawn") {
    cmd = Command::new_("/nonexistent/program");
  } else if (c == "missing_fork") {
    cmd = Command::new_("/nonexistent/program").uid(getuid());
  } else if (c == "missing_bare_fork") {
    cmd = Command::new_("no-such-program-anywhere").env_clear();
  } else if (c == "pre_exec_errno") {
    cmd = Command::new_(child_os).pre_exec([] {
      return nolm::std::io::Result<nolm::Unit>(
          nolm::Err(nolm::std::io::Error::from_raw_os_error(EACCES)));
    });
  } else if (c == "pre_exec_no_errno") {
    cmd = Command::new_(child_os).pre_exec([] {
      return nolm::std::io::Result<nolm::Unit>(
          nolm::Err(nolm::std::io::Error::from(nolm::std::io::ErrorKind::Other)));
    });
  } else if (c == "nul_arg") {
    cmd = Command::new_(child_os).arg(nolm::std::ffi::OsStr::from_bytes(
        nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>("a\0b"), 3)));
  } else if (c == "nul_env") {
    cmd = Command::new_(child_os).env(
        "K", nolm::std::ffi::OsStr::from_bytes(
                 nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>("v\0w"), 3)));
  } else if (c == "pidfd") {
    cmd = Command::new_(child_os).arg("exit").arg("7").create_pidfd(true);
  } else if (c == "pidfd_sleep") {
    // Runs until killed: a child the spawn leaves behind stays visible.
    cmd = Command::new_(child_os).arg("sleep").create_pidfd(true).stdout(process::Stdio::null());
  } else if (c == "pidfd_uid") {
    cmd = Command::new_(child_os).arg("exit").arg("7").create_pidfd(true).uid(getuid());
  } else {
    printf("%s unknown\n", name);
    return;
  }
  spawnp_calls = fork_calls = pidfd_spawnp_calls = 0;
  nolm::std::io::Result<process::Child> child_r = cmd->spawn();
  int spawnp = spawnp_calls, forks = fork_calls, pidfd_spawns = pidfd_spawnp_calls;
  std::string outcome;
  if (child_r.is_err()) {
    nolm::std::io::Error e = std::move(child_r).error();
    nolm::String text =
        NOLM_FORMAT("err {} {}", e.raw_os_error().is_some() ? *e.raw_os_error() : -1, e);
    outcome.assign(text.as_str().ptr, text.len());
  } else {
    process::Child ch = std::move(child_r).value();
    bool has_pidfd = ch.pidfd().is_ok();
    if (c == "pidfd_sleep") ch.kill().unwrap();
    nolm::String text = NOLM_FORMAT("ok {}", ch.wait().unwrap());
    outcome.assign(text.as_str().ptr, text.len());
    if (has_pidfd) outcome += " pidfd";
  }
  outcome += " zombies=" + std::to_string(count_zombies());
  if (has_children()) {
    outcome += " running-child";
    if (last_pidfd_spawnp_child > 0) {
      kill(last_pidfd_spawnp_child, SIGKILL);
      waitpid(last_pidfd_spawnp_child, nullptr, 0);
    }
  }
  last_pidfd_spawnp_child = -1;
  printf("%s spawnp=%d fork=%d pidfd_spawnp=%d %s\n", name, spawnp, forks, pidfd_spawns,
         outcome.c_str());
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) run_case(argv[i]);
  return 0;
}
