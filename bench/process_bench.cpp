// Starting children beside glibc's posix_spawn called directly, in the
// same run.
//
//   process/spawn_true   start /bin/true and wait for it: Command::status
//                        against posix_spawn + waitpid
//   process/spawn_1g     the same from a parent holding 1 GiB of touched
//                        memory; a third member takes the library's fork
//                        path (a user id forces it), whose page-table copy
//                        grows with the parent
//   process/output_64m   collect 64 MiB that `head -c` writes to stdout:
//                        Command::output against posix_spawn with a pipe
//                        and a read loop appending to a std::vector
//
// Times are the parent's CPU time (the harness's measure); the wall time
// per start is in the console table beside it.
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "std/src/process.h"
#include "support/ratio.h"

extern char** environ;

namespace {

using nolm::std::process::Command;
using nolm::std::process::Stdio;

void direct_spawn_true() {
  pid_t pid;
  char arg0[] = "/bin/true";
  char* argv[] = {arg0, nullptr};
  if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) abort();
  int status;
  waitpid(pid, &status, 0);
}

void bm_nolm_spawn_true(benchmark::State& state) {
  Command c = Command::new_("/bin/true");
  for (auto _ : state) benchmark::DoNotOptimize(c.status().unwrap().success());
}

void bm_direct_spawn_true(benchmark::State& state) {
  for (auto _ : state) direct_spawn_true();
}

// 1 GiB, every page written, kept for the whole run.
void hold_gigabyte() {
  static void* block = [] {
    size_t n = size_t(1) << 30;
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) abort();
    memset(p, 1, n);
    return p;
  }();
  benchmark::DoNotOptimize(block);
}

void bm_nolm_spawn_1g(benchmark::State& state) {
  hold_gigabyte();
  Command c = Command::new_("/bin/true");
  for (auto _ : state) benchmark::DoNotOptimize(c.status().unwrap().success());
}

void bm_direct_spawn_1g(benchmark::State& state) {
  hold_gigabyte();
  for (auto _ : state) direct_spawn_true();
}

void bm_nolm_fork_1g(benchmark::State& state) {
  hold_gigabyte();
  Command c = Command::new_("/bin/true").uid(getuid());
  for (auto _ : state) benchmark::DoNotOptimize(c.status().unwrap().success());
}

constexpr char kBytes[] = "67108864";

void bm_nolm_output(benchmark::State& state) {
  Command c = Command::new_("/usr/bin/head").arg("-c").arg(kBytes).arg("/dev/zero");
  for (auto _ : state) {
    auto o = c.output().unwrap();
    if (o.stdout.len() != (size_t(64) << 20)) abort();
  }
}

void bm_direct_output(benchmark::State& state) {
  for (auto _ : state) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    char a0[] = "/usr/bin/head", a1[] = "-c", a2[] = "67108864", a3[] = "/dev/zero";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, a0, &actions, nullptr, argv, environ) != 0) abort();
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    std::vector<char> out;
    char buf[65536];
    for (;;) {
      ssize_t n = read(p[0], buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    close(p[0]);
    int status;
    waitpid(pid, &status, 0);
    if (out.size() != (size_t(64) << 20)) abort();
  }
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("process/spawn_true", "nolm", &bm_nolm_spawn_true);
  nolm_bench::add("process/spawn_true", "posix_spawn", &bm_direct_spawn_true);
  nolm_bench::add("process/output_64m", "nolm", &bm_nolm_output);
  nolm_bench::add("process/output_64m", "posix_spawn+read", &bm_direct_output);
  nolm_bench::add("process/spawn_1g", "nolm", &bm_nolm_spawn_1g);
  nolm_bench::add("process/spawn_1g", "posix_spawn", &bm_direct_spawn_1g);
  nolm_bench::add("process/spawn_1g", "nolm_fork_path", &bm_nolm_fork_1g);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
