// The futex call log (futex_calls.h): the process-wide `syscall` that
// records each futex call of the calling thread and forwards every call.
#include "support/futex_calls.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

using SyscallFn = long (*)(long, ...);

constexpr std::size_t LOG_SIZE = 64;
thread_local nolm_test::futex_calls::Call call_log[LOG_SIZE];
thread_local std::size_t call_count = 0;

SyscallFn real_syscall() {
  static std::atomic<SyscallFn> real{nullptr};
  SyscallFn f = real.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<SyscallFn>(dlsym(RTLD_NEXT, "syscall"));
    real.store(f, std::memory_order_release);
  }
  return f;
}

}  // namespace

namespace {

// How many arguments a futex call passes after the number: it depends on
// the operation (the wake calls pass three, a bitset wait six).
int futex_argument_count(int op) {
  switch (op & FUTEX_CMD_MASK) {
    case FUTEX_WAKE:
      return 3;
    case FUTEX_WAIT:
      return 4;
    case FUTEX_REQUEUE:
      return 5;
    default:  // FUTEX_WAIT_BITSET, FUTEX_WAKE_BITSET, FUTEX_CMP_REQUEUE, FUTEX_WAKE_OP, ...
      return 6;
  }
}

// How many arguments the calls this process makes through `syscall` pass
// after the number, or -1 for a number this interposer does not know. A
// variadic callee may read only what its caller passed, so an unknown call
// stops the test instead of being forwarded with made-up arguments; a new
// raw system call in the library needs its line here.
int argument_count(long number) {
  switch (number) {
    case SYS_gettid:
      return 0;
    case SYS_pidfd_open:
      return 2;
    case SYS_getrandom:
    case SYS_read:
    case SYS_write:
      return 3;
    case SYS_pidfd_send_signal:
      return 4;
    case SYS_statx:
      return 5;
    case SYS_copy_file_range:
      return 6;
    default:
      return -1;
  }
}

}  // namespace

// Binds ahead of the C library's `syscall` for every caller in the process.
extern "C" long syscall(long number, ...) noexcept {
  long a[6] = {};
  va_list ap;
  va_start(ap, number);
  int count;
  if (number == SYS_futex) {
    a[0] = va_arg(ap, long);
    a[1] = va_arg(ap, long);
    count = futex_argument_count(static_cast<int>(a[1]));
    for (int i = 2; i < count; ++i) a[i] = va_arg(ap, long);
  } else {
    count = argument_count(number);
    if (count < 0) {
      fprintf(stderr, "futex call log: syscall %ld is not in the interposer's table\n", number);
      abort();
    }
    for (int i = 0; i < count; ++i) a[i] = va_arg(ap, long);
  }
  va_end(ap);
  if (number == SYS_futex && call_count < LOG_SIZE) {
    int op = static_cast<int>(a[1]);
    call_log[call_count++] = {reinterpret_cast<const void*>(a[0]), op & ~FUTEX_PRIVATE_FLAG,
                              (op & FUTEX_PRIVATE_FLAG) != 0, static_cast<uint32_t>(a[2]),
                              count > 3 && a[3] != 0};
  }
  // The unused trailing registers are zero, not whatever the caller left.
  return real_syscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

namespace nolm_test::futex_calls {
void reset() {
  call_count = 0;
}
std::size_t count() {
  return call_count;
}
const Call& at(std::size_t i) {
  return call_log[i];
}
std::size_t count_op(int op, const void* addr) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < call_count; ++i) {
    if (call_log[i].op == op && (addr == nullptr || call_log[i].addr == addr)) ++n;
  }
  return n;
}

int current_tid() {
  return static_cast<int>(gettid());
}

void wait_until_asleep(int tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
  for (;;) {
    char buf[512] = {};
    FILE* f = fopen(path, "r");
    if (f != nullptr) {
      size_t n = fread(buf, 1, sizeof buf - 1, f);
      fclose(f);
      buf[n] = 0;
      // "tid (name) S ...": the state follows the last parenthesis.
      const char* close = strrchr(buf, ')');
      if (close != nullptr && close[1] == ' ' && close[2] == 'S') return;
    }
    sched_yield();
  }
}

}  // namespace nolm_test::futex_calls
