/*
 * Runs a program in a forked child and gathers its output, its wait status and any error met
 * before or at exec. Argument and environment arrays are built in the parent, then the child
 * rewires its descriptors and signals and calls execve. The parent meanwhile drives all three
 * stream pipes from one poll loop, and reaps the child once those are closed. A fourth,
 * close-on-exec pipe tells a failed start from a program that ran: an errno arrives on it, or it
 * closes empty. One monotonic deadline covers both the streaming and the wait.
 */
#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace nolm_test {

namespace {

// A pipe whose ends are both above 2 and close-on-exec, so the child's dup2
// onto 0..2 never collides with them and nothing leaks into grandchildren.
bool make_pipe(int fds[2]) {
  int raw[2];
  if (::pipe2(raw, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (raw[i] <= 2) {
      // Asking for a duplicate numbered 3 or higher moves the end out of the way. If that fails,
      // `moved` is -1 and the final check returns false.
      int moved = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
      ::close(raw[i]);
      raw[i] = moved;
    }
  }
  fds[0] = raw[0];
  fds[1] = raw[1];
  return fds[0] >= 0 && fds[1] >= 0;
}

std::string env_name(const std::string& entry) {
  // Without a '=', `find` yields npos and the whole entry counts as the name.
  return entry.substr(0, entry.find('='));
}

std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> removed = options.unset_env;
  // Inherited variables that `options.env` sets again are dropped too, so the child sees one
  // definition: with "A=2" added, an inherited "A=1" is skipped.
  for (const auto& e : options.env) removed.push_back(env_name(e));
  std::vector<std::string> out;
  for (char** p = options.clear_env ? nullptr : environ; p != nullptr && *p != nullptr; ++p) {
    std::string entry(*p);
    if (std::find(removed.begin(), removed.end(), env_name(entry)) == removed.end())
      out.push_back(entry);
  }
  out.insert(out.end(), options.env.begin(), options.env.end());
  return out;
}

// The pointers refer into `strings`, which must stay alive and unmodified until exec. The closing
// null is the terminator execve expects.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp, int stdin_fd,
                             int out_fd, int err_fd, int report_fd, const RunOptions& options,
                             const std::vector<int>& inherit_sorted) {
  // Sends errno to the parent, saved first because `write` may change it. Failures of dup2 and
  // sigaction take this path too, so they also show up as `exec_errno`.
  auto fail = [&]() {
    int e = errno;
    ssize_t ignored = ::write(report_fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  };
  if (::dup2(stdin_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) fail();

  // A signal mask survives execve, and the parent blocked SIGPIPE before forking; without this
  // reset the program would start with it blocked.
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  for (const auto& [sig, disposition] : options.signals) {
    struct sigaction sa;
    ::memset(&sa, 0, sizeof sa);
    sa.sa_handler = disposition == Disposition::Ignore ? SIG_IGN : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(sig, &sa, nullptr) != 0) fail();
  }

  // Everything above 2 closes at exec, except the inherited descriptors
  // (whose close-on-exec flag is cleared) and the report pipe (which must
  // close so the parent sees a successful exec).
  unsigned next = 3;
  // Walks the gaps between kept descriptors, which needs ascending order. With 5 and 8 kept, it
  // marks 3..4, then 6..7, and the call after the loop marks 9 and up.
  for (int fd : inherit_sorted) {
    if (static_cast<unsigned>(fd) > next)
      ::close_range(next, static_cast<unsigned>(fd) - 1, CLOSE_RANGE_CLOEXEC);
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    next = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(next, ~0u, CLOSE_RANGE_CLOEXEC);

  // The report pipe is spared even if listed, since a failing execve still has to write to it.
  for (int fd : options.close_fds) {
    if (fd != report_fd) ::close(fd);
  }
  ::execve(path, argv, envp);
  fail();
  ::_exit(127);
}

}  // namespace

bool RunResult::exited() const {
  // A child that failed to start ends with code 127, a normal exit by its wait status, so
  // `exec_errno` has to be checked as well.
  return exec_errno == 0 && WIFEXITED(status);
}
int RunResult::exit_code() const {
  return WEXITSTATUS(status);
}
bool RunResult::signaled() const {
  return exec_errno == 0 && WIFSIGNALED(status);
}
int RunResult::term_signal() const {
  return WTERMSIG(status);
}

std::string RunResult::describe() const {
  // Checked first because a child killed at the deadline would otherwise read as "signal 9".
  if (timed_out) return "killed at the deadline of " + std::to_string(deadline_ms) + " ms";
  if (exec_errno != 0) return "exec failed: " + std::string(::strerror(exec_errno));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

RunResult run_program(const std::string& path, const RunOptions& options) {
  RunResult result;

  // Everything the child needs is built before fork.
  std::vector<std::string> arg_strings{path};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = child_environment(options);
  std::vector<char*> argv = c_strings(arg_strings);
  std::vector<char*> envp = c_strings(env_strings);
  std::vector<int> inherit_sorted = options.inherit_fds;
  std::sort(inherit_sorted.begin(), inherit_sorted.end());
  inherit_sorted.erase(
      std::remove_if(inherit_sorted.begin(), inherit_sorted.end(), [](int fd) { return fd <= 2; }),
      inherit_sorted.end());

  // Without input data `in_pipe` stays at -1, which later disables feeding.
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2], report_pipe[2];
  int stdin_fd;
  if (options.stdin_data) {
    if (!make_pipe(in_pipe)) std::abort();
    stdin_fd = in_pipe[0];
  } else {
    stdin_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (stdin_fd < 0 || !make_pipe(out_pipe) || !make_pipe(err_pipe) || !make_pipe(report_pipe))
    std::abort();

  // A child that exits before reading its input must not kill the test with
  // SIGPIPE: block it on this thread while feeding, and discard a SIGPIPE
  // raised here afterwards.
  sigset_t pipe_set, old_mask, pending_before;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::sigpending(&pending_before);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);

  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    exec_child(path.c_str(), argv.data(), envp.data(), stdin_fd, out_pipe[1], err_pipe[1],
               report_pipe[1], options, inherit_sorted);
  }

  ::close(stdin_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(report_pipe[1]);

  int in_fd = in_pipe[1];
  size_t in_off = 0;
  // Poll reports room for some bytes, not for the whole remainder. A blocking write could then
  // stall while the child itself waits for its output to be read.
  if (in_fd >= 0) ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  auto close_input = [&]() {
    if (in_fd >= 0) ::close(in_fd);
    in_fd = -1;
  };
  if (in_fd >= 0 && options.stdin_data->empty()) close_input();

  struct timespec deadline;
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += options.deadline_ms / 1000;
  deadline.tv_nsec += (options.deadline_ms % 1000) * 1'000'000L;
  // Both parts are below one second, so one carry is enough: 700 ms plus 500 ms becomes one second
  // and 200 ms.
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_nsec -= 1'000'000'000L;
    ++deadline.tv_sec;
  }
  // Milliseconds left until the deadline, rounded up; 0 once it has passed.
  auto remaining_ms = [&]() -> int {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (deadline.tv_sec - now.tv_sec) * 1000LL +
                     (deadline.tv_nsec - now.tv_nsec + 999'999L) / 1'000'000L;
    return left > 0 ? static_cast<int>(left) : 0;
  };
  // Only called while the child is unreaped, so `pid` still belongs to it.
  auto stop_at_deadline = [&]() {
    ::kill(pid, SIGKILL);
    result.timed_out = true;
    result.deadline_ms = options.deadline_ms;
  };

  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  // Output ends at end of file, which needs every write end closed; that is why the parent gave up
  // its own copies after fork.
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    const int wait_ms = remaining_ms();
    if (wait_ms == 0) {
      // A descendant may still hold the pipes open: stop reading.
      stop_at_deadline();
      close_input();
      for (int* fd : {&out_fd, &err_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
      }
      break;
    }
    struct pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (::poll(fds, n, wait_ms) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        const std::string& data = *options.stdin_data;
        ssize_t w = ::write(fd, data.data() + in_off, data.size() - in_off);
        if (w > 0) in_off += static_cast<size_t>(w);
        // A partial write keeps the rest for the next round: 4 of 10 bytes taken leaves `in_off`
        // at 4. EPIPE, from a child that stopped reading, ends feeding without failing the run.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || in_off == data.size()) close_input();
        continue;
      }
      char buf[4096];
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::string& sink = fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else {
        ::close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }

  // The output is closed; the child may still run (it closed its
  // descriptors, or passed them on), until its deadline.
  for (;;) {
    // Once SIGKILL has been sent a blocking wait is fine; before that, WNOHANG keeps the deadline
    // in force, with pauses of at most 10 ms.
    pid_t w = ::waitpid(pid, &result.status, result.timed_out ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0) {
      if (errno != EINTR) std::abort();
      continue;
    }
    const int wait_ms = remaining_ms();
    if (wait_ms == 0) {
      stop_at_deadline();
      continue;
    }
    struct timespec pause = {0, (wait_ms < 10 ? wait_ms : 10) * 1'000'000L};
    ::nanosleep(&pause, nullptr);
  }

  int exec_error = 0;
  // The child is gone, so this read does not wait for it: it gets a full int after a failure, or
  // end of file after a successful exec.
  if (::read(report_pipe[0], &exec_error, sizeof exec_error) == sizeof exec_error)
    result.exec_errno = exec_error;
  ::close(report_pipe[0]);

  // Must precede restoring the mask, which would deliver a pending SIGPIPE. One that was pending
  // before the run is left for the caller.
  if (!sigismember(&pending_before, SIGPIPE)) {
    sigset_t pending;
    ::sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      struct timespec zero = {0, 0};
      ::sigtimedwait(&pipe_set, nullptr, &zero);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return result;
}

std::string fixture_path(const std::string& name) {
  return std::string(NOLM_FIXTURE_DIR) + "/" + name;
}

}  // namespace nolm_test
