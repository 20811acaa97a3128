// Fixture: pre-exec closures that use the environment. Each closure sets
// NOLM_PRE_EXEC to the case's name and reads it back (an error when it
// reads something else); the program is proc_child printing its
// environment, so the variable shows what the closure did. Cases:
//
//   spawn          Command::output on the fork path
//   reader_held    the same while another thread holds the environment
//                  lock for reading across the spawn
//   exec           CommandExt::exec in a forked copy of this program
//
// For each case the program prints "<case> <value>", the value of
// NOLM_PRE_EXEC in the child's environment ("unset" when absent) or
// "err <error>" when the spawn failed. A closure that hangs on a lock
// hangs the program: the test runs it under a deadline.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>

#include "lang/prelude.h"
#include "std/src/env.h"
#include "std/src/os/unix/process.h"
#include "std/src/process.h"
#include "std/src/sys/env/unix.h"

namespace {

namespace process = nolm::std::process;
constexpr const char* VAR = "NOLM_PRE_EXEC";

std::string fixture(const char* name) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self(buf, n > 0 ? size_t(n) : 0);
  return self.substr(0, self.rfind('/') + 1) + name;
}

// The command, with the closure that writes and reads back the variable.
process::Command env_command(const std::string& path, const char* value) {
  process::Command cmd = process::Command::new_(nolm::Str(path.data(), path.size()));
  cmd.arg("env");
  cmd.pre_exec([value]() -> nolm::std::io::Result<nolm::Unit> {
    NOLM_TRY(nolm::std::env::set_var(nolm::Str::from_cstr(VAR), nolm::Str::from_cstr(value)));
    nolm::Option<nolm::std::ffi::OsString> back = nolm::std::env::var_os(nolm::Str::from_cstr(VAR));
    if (back.is_none()) return nolm::Err(nolm::std::io::Error::from_raw_os_error(EINVAL));
    nolm::Slice<const nolm::u8> b = back->as_os_str().as_bytes();
    if (b.len != strlen(value) || memcmp(b.ptr, value, b.len) != 0)
      return nolm::Err(nolm::std::io::Error::from_raw_os_error(EINVAL));
    return nolm::Ok();
  });
  return cmd;
}

// NOLM_PRE_EXEC's value in proc_child's "env" listing.
std::string value_in(const std::string& listing) {
  std::istringstream in(listing);
  std::string prefix = std::string(VAR) + "=";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "unset";
}

std::string spawned(const std::string& path, const char* value) {
  auto out = env_command(path, value).output();
  if (out.is_err()) {
    nolm::String e = NOLM_FORMAT("err {}", out.error());
    return std::string(e.as_str().ptr, e.len());
  }
  const auto& bytes = out.value().stdout;
  return value_in(std::string(reinterpret_cast<const char*>(bytes.as_slice().ptr), bytes.len()));
}

struct Reader {
  std::atomic<int> stage{0};  // 1: holding the lock, 2: may release it
};

void* hold_env_lock(void* arg) {
  Reader& r = *static_cast<Reader*>(arg);
  nolm::std::sys::env::EnvReadGuard guard;
  r.stage.store(1);
  while (r.stage.load() != 2) sched_yield();
  return nullptr;
}

std::string exec_in_fork(const std::string& path) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    nolm::std::io::Error e = env_command(path, "exec").exec();
    nolm::String text = NOLM_FORMAT("err {}", e);
    (void)!write(1, text.as_str().ptr, text.len());
    _exit(1);
  }
  close(p[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(p[0]);
  waitpid(pid, nullptr, 0);
  return got.rfind("err ", 0) == 0 ? got : value_in(got);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = fixture("proc_child");
  for (int i = 1; i < argc; ++i) {
    std::string c = argv[i];
    std::string result;
    if (c == "spawn") {
      result = spawned(path, "spawn");
    } else if (c == "reader_held") {
      Reader r;
      pthread_t t;
      pthread_create(&t, nullptr, hold_env_lock, &r);
      while (r.stage.load() != 1) sched_yield();
      result = spawned(path, "reader_held");
      r.stage.store(2);
      pthread_join(t, nullptr);
    } else if (c == "exec") {
      result = exec_in_fork(path);
    } else {
      result = "unknown";
    }
    printf("%s %s\n", c.c_str(), result.c_str());
    fflush(stdout);
  }
  return 0;
}
