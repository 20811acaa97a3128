// Fixture: waiting for a child while signals arrive. SIGUSR1 gets a
// handler installed without SA_RESTART, so a blocking system call it
// interrupts fails with EINTR unless the caller retries it. Each argument
// names a way of waiting for a child that runs until killed:
//
//   pidfd     Child::wait with a process descriptor (waitid)
//   pid       Child::wait without one (waitpid)
//   bare      PidFd::wait on the descriptor taken from the child
//   output    Child::wait_with_output with both pipes (poll, then waitid)
//
// While the program waits, a helper thread sends SIGUSR1 to it SIGNALS
// times, each time only once the kernel shows the waiting thread asleep in
// one of the expected system calls (/proc/self/task/<tid>/syscall) and
// only after the previous signal has been handled; then it kills the child.
// For each case the program prints
//   <case> <result> signals=<n>
// where <result> is "ok <exit status>" or "err <error>", and n counts the
// handler's runs.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/os/unix/process.h"
#include "std/src/process.h"

namespace {

namespace process = nolm::std::process;

constexpr int SIGNALS = 5;

std::atomic<int> handled{0};
void on_usr1(int) {
  handled.fetch_add(1);
}

struct Waiter {
  pid_t tid;
  pid_t child;
  std::vector<long> syscalls;  // the blocking calls the wait may sit in
  std::atomic<bool> done{false};
};

// The number of the system call thread `tid` is blocked in, or -1 while it
// runs.
long blocked_in(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(tid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return -1;
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  if (buf[0] < '0' || buf[0] > '9') return -1;  // "running"
  return strtol(buf, nullptr, 10);
}

void* interrupt(void* arg) {
  Waiter& w = *static_cast<Waiter*>(arg);
  for (int i = 0; i < SIGNALS && !w.done.load(); ++i) {
    for (;;) {
      if (w.done.load()) break;
      long nr = blocked_in(w.tid);
      bool expected = false;
      for (long s : w.syscalls) expected |= nr == s;
      if (expected) break;
      sched_yield();
    }
    if (w.done.load()) break;
    int before = handled.load();
    syscall(SYS_tgkill, getpid(), w.tid, SIGUSR1);
    while (handled.load() == before) sched_yield();
  }
  kill(w.child, SIGKILL);
  return nullptr;
}

std::string fixture(const char* name) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self(buf, n > 0 ? size_t(n) : 0);
  return self.substr(0, self.rfind('/') + 1) + name;
}

template <class T>
std::string text(const T& value) {
  nolm::String s = NOLM_FORMAT("{}", value);
  return std::string(s.as_str().ptr, s.len());
}

void run_case(const std::string& name) {
  std::string path = fixture("proc_child");
  process::Command cmd = process::Command::new_(nolm::Str(path.data(), path.size()));
  cmd.arg("sleep");
  Waiter w;
  w.tid = pid_t(syscall(SYS_gettid));
  if (name == "pidfd" || name == "bare") {
    cmd.create_pidfd(true);
    w.syscalls = {SYS_waitid};
  } else if (name == "pid") {
    w.syscalls = {SYS_wait4};
  } else if (name == "output") {
    cmd.create_pidfd(true).stdout(process::Stdio::piped()).stderr(process::Stdio::piped());
    w.syscalls = {SYS_poll, SYS_waitid};
  } else {
    printf("%s unknown\n", name.c_str());
    return;
  }
  process::Child child = cmd.spawn().unwrap();
  w.child = pid_t(child.id());
  handled.store(0);
  pthread_t helper;
  pthread_create(&helper, nullptr, interrupt, &w);

  std::string result;
  if (name == "bare") {
    auto fd = std::move(child).into_pidfd();
    auto s = fd.value().wait();
    result = s.is_ok() ? "ok " + text(s.value()) : "err " + text(s.error());
  } else if (name == "output") {
    auto o = std::move(child).wait_with_output();
    result = o.is_ok() ? "ok " + text(o.value().status) : "err " + text(o.error());
  } else {
    auto s = child.wait();
    result = s.is_ok() ? "ok " + text(s.value()) : "err " + text(s.error());
  }
  w.done.store(true);
  pthread_join(helper, nullptr);
  // A wait that gave up leaves the child to us.
  kill(w.child, SIGKILL);
  waitpid(w.child, nullptr, 0);
  printf("%s %s signals=%d\n", name.c_str(), result.c_str(), handled.load());
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_usr1;
  sa.sa_flags = 0;  // no SA_RESTART
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  for (int i = 1; i < argc; ++i) run_case(argv[i]);
  return 0;
}
