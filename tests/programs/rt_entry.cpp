// A program entry that calls `lang_start_internal` itself, so the tests can
// see its result, with a main chosen by argv[1] and the SIGPIPE mode given
// in argv[2]. After the call it prints "result N" on standard output and
// returns N.
//
//   return-minus-one        main returns -1
//   panic                   main panics
//   payload-drop-panics     main panics with a payload whose destructor panics
//   fds FILE                writes what descriptors 0-2 refer to into FILE
//   sigpipe                 prints the SIGPIPE disposition and the flag
//   exit-reentrant          exit from an exit handler of exit
//   exit-two-threads        a second thread calls exit while the first exits
//   no-catch-thread         a panic on a thread without any catch point
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "lang/prelude.h"
#include "std/src/panicking.h"
#include "std/src/process.h"
#include "std/src/rt.h"
#include "std/src/sys/pal/unix/mod.h"

namespace {

const char* const* g_argv;

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

// What descriptor `fd` refers to: "closed", or its target and access mode.
std::string describe_fd(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return "closed";
  char target[256];
  ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  std::string mode = (flags & O_ACCMODE) == O_RDWR     ? "rw"
                     : (flags & O_ACCMODE) == O_RDONLY ? "r"
                                                       : "w";
  std::string text = n > 0 ? std::string(target, n) : "?";
  if (text.rfind("pipe:", 0) == 0) text = "pipe";
  return text + " " + mode;
}

// Whether two descriptors share one open file description.
std::string shares(int a, int b) {
  long r = syscall(SYS_kcmp, getpid(), getpid(), 0 /* KCMP_FILE */, a, b);
  if (r == -1) return "unknown";
  return r == 0 ? "yes" : "no";
}

int write_fds() {
  std::string report;
  for (int fd = 0; fd < 3; ++fd) report += "fd" + std::to_string(fd) + " " + describe_fd(fd) + "\n";
  report += "fd1 shares fd0: " + shares(1, 0) + "\n";
  report += "fd2 shares fd0: " + shares(2, 0) + "\n";
  FILE* out = fopen(g_argv[2], "w");
  if (out == nullptr) return 2;
  fputs(report.c_str(), out);
  fclose(out);
  return 0;
}

int print_sigpipe() {
  struct sigaction old;
  sigaction(SIGPIPE, nullptr, &old);
  const char* action = old.sa_handler == SIG_IGN   ? "ignore"
                       : old.sa_handler == SIG_DFL ? "default"
                                                   : "handler";
  say(std::string("sigpipe ") + action + " flag " +
      (nolm::std::sys::pal::unix::on_broken_pipe_flag_used() ? "1" : "0") + "\n");
  return 0;
}

// Only the boxed value panics when dropped; moved-from ones stay quiet.
struct PanicsOnDrop {
  bool armed = true;
  PanicsOnDrop() = default;
  PanicsOnDrop(PanicsOnDrop&& o) noexcept : armed(o.armed) { o.armed = false; }
  ~PanicsOnDrop() noexcept(false) {
    if (armed) NOLM_PANIC("dropping the payload");
  }
};

void exit_again() {
  nolm::std::process::exit(4);
}

std::atomic<pid_t> g_second_tid{0};

void* second_exit(void*) {
  g_second_tid = static_cast<pid_t>(syscall(SYS_gettid));
  nolm::std::process::exit(9);
}

// An exit handler of the first exit: starts a second thread that exits
// too and waits until that thread sleeps in pause (system call 34), i.e.
// the exit guard has stopped it.
void start_second_exit() {
  pthread_t t;
  pthread_create(&t, nullptr, &second_exit, nullptr);
  while (g_second_tid == 0) sched_yield();
  std::string path = "/proc/self/task/" + std::to_string(g_second_tid.load()) + "/syscall";
  for (;;) {
    char buf[32] = {};
    int fd = open(path.c_str(), O_RDONLY);
    if (fd != -1) {
      (void)!read(fd, buf, sizeof buf - 1);
      close(fd);
    }
    if (strncmp(buf, "34 ", 3) == 0) break;
    sched_yield();
  }
  say("second thread blocked\n");
}

void* panic_without_catch(void*) {
  NOLM_PANIC("nobody catches this");
}

int run_main(void*) {
  std::string what = g_argv[1];
  if (what == "return-minus-one") return -1;
  if (what == "panic") NOLM_PANIC("main gave up");
  if (what == "payload-drop-panics") {
    nolm::BoxAny payload = nolm::BoxAny::from(PanicsOnDrop{});
    nolm::std::panicking::resume_unwind(std::move(payload));
  }
  if (what == "fds") return write_fds();
  if (what == "sigpipe") return print_sigpipe();
  if (what == "exit-reentrant") {
    atexit(&exit_again);
    nolm::std::process::exit(3);
  }
  if (what == "exit-two-threads") {
    atexit(&start_second_exit);
    nolm::std::process::exit(7);
  }
  if (what == "no-catch-thread") {
    pthread_t t;
    pthread_create(&t, nullptr, &panic_without_catch, nullptr);
    pthread_join(t, nullptr);
    return 0;
  }
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  g_argv = argv;
  if (argc < 3) return 64;
  nolm::std::rt::MainFn main_fn{nullptr, &run_main};
  nolm::u8 mode = static_cast<nolm::u8>(atoi(argv[argc - 1]));
  nolm::isize result = nolm::std::rt::lang_start_internal(main_fn, argc, argv, mode);
  say("result " + std::to_string(result) + "\n");
  return static_cast<int>(result);
}
