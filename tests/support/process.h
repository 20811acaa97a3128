// Running a program as a separate process and collecting what it did.
//
// `run_program` starts a program with fork and execve, feeds its standard
// input, captures its standard output and standard error through pipes, and
// waits for it. It is written on the C library directly, never on the
// library's own process code, so tests can use it to check that code and
// every process-level effect (start-up, reports on descriptor 2, aborts,
// exit codes, signals).
//
// The child starts with: standard input from `stdin_data` (or /dev/null),
// standard output and error on the capture pipes, an empty signal mask, the
// requested signal dispositions, the descriptors in `close_fds` closed, and
// every other descriptor above 2 closed at exec unless listed in
// `inherit_fds`. A child that outlives its deadline is killed.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nolm_test {

enum class Disposition { Ignore, Default };

struct RunOptions {
  // argv[1...]; argv[0] is the program path.
  std::vector<std::string> args;
  // "NAME=value" entries added to the inherited environment (replacing a
  // variable of the same name), verbatim.
  std::vector<std::string> env;
  // Start from an empty environment instead of the inherited one.
  bool clear_env = false;
  // Names removed from the inherited environment.
  std::vector<std::string> unset_env;
  // Descriptors closed in the child just before exec (0, 1 and 2 included).
  std::vector<int> close_fds;
  // Descriptors above 2 that the child keeps.
  std::vector<int> inherit_fds;
  // Signal dispositions set in the child: SIG_IGN or SIG_DFL.
  std::vector<std::pair<int, Disposition>> signals;
  // Bytes written to the child's standard input, which is then closed.
  std::optional<std::string> stdin_data;
  // How long the child may run, in milliseconds. A child still running then
  // (or still holding its output open) is killed with SIGKILL, and the
  // result says it was stopped at the deadline. The default stays well below
  // the suite's per-test limit, so a hung fixture fails its own test.
  int deadline_ms = 120'000;
};

struct RunResult {
  std::string out;     // everything the child wrote to descriptor 1
  std::string err;     // everything the child wrote to descriptor 2
  int status = 0;      // the wait status from waitpid
  int exec_errno = 0;  // non-zero: execve failed with this error
  // The child was killed at `deadline_ms`; `out` and `err` hold what it had
  // written until then.
  bool timed_out = false;
  int deadline_ms = 0;

  bool exited() const;
  int exit_code() const;  // valid when exited()
  bool signaled() const;
  int term_signal() const;  // valid when signaled()
  // "exit 3", "signal 6", "exec failed: ...", "killed at the deadline of
  // 120000 ms" for failure messages.
  std::string describe() const;
};

RunResult run_program(const std::string& path, const RunOptions& options = {});

// The path of the fixture program `name` (built from tests/programs/).
std::string fixture_path(const std::string& name);

inline RunResult run_fixture(const std::string& name, const RunOptions& options = {}) {
  return run_program(fixture_path(name), options);
}

}  // namespace nolm_test
