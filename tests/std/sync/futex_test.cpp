// The futex wrappers: waiting on a changed value, time-outs and deadlines,
// waking; and the call log that the lock tests read.
#include "std/src/sys/pal/unix/futex.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/src/time.h"
#include "std/sync/futex_calls.h"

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
// stops the test instead of being forwarded with made-up arguments.
int argument_count(long number) {
  switch (number) {
    case SYS_gettid:
      return 0;
    case SYS_getrandom:
    case SYS_read:
    case SYS_write:
      return 3;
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
      fprintf(stderr, "futex_test: syscall %ld is not in the interposer's table\n", number);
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

namespace {

namespace futex = nolm::std::sys::pal::unix::futex;
namespace calls = nolm_test::futex_calls;
using nolm::core::time::Duration;

TEST(Futex, WaitReturnsAtOnceWhenTheValueDiffers) {
  futex::Futex word{5};
  calls::reset();
  EXPECT_TRUE(futex::futex_wait(&word, 4));
  Duration d = Duration::from_secs(10);
  EXPECT_TRUE(futex::futex_wait(&word, 4, &d));
  EXPECT_EQ(calls::count(), 0u);  // decided without a system call
}

TEST(Futex, WaitTimesOutWithAnAbsolutePrivateDeadline) {
  futex::Futex word{0};
  Duration zero = Duration::ZERO;
  Duration short_wait = Duration::from_millis(2);
  calls::reset();
  EXPECT_FALSE(futex::futex_wait(&word, 0, &zero));
  EXPECT_FALSE(futex::futex_wait(&word, 0, &short_wait));
  ASSERT_EQ(calls::count(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(calls::at(i).op, FUTEX_WAIT_BITSET);
    EXPECT_TRUE(calls::at(i).private_flag);
    EXPECT_EQ(calls::at(i).val, 0u);
    EXPECT_TRUE(calls::at(i).has_deadline);
    EXPECT_EQ(calls::at(i).addr, &word);
  }
}

// Durations whose deadline does not fit wait without one; the waiter is
// then released by a wake, never by its clock.
TEST(Futex, OverflowingDeadlineWaitsWithoutOne) {
  const Duration huge[] = {Duration::MAX, Duration::from_secs(~nolm::u64(0) >> 1),
                           Duration::new_(~nolm::u64(0) >> 1, 999'999'999)};
  for (const Duration& d : huge) {
    futex::Futex word{0};
    bool has_deadline = true;
    bool result = false;
    std::thread waiter([&] {
      calls::reset();
      result = futex::futex_wait(&word, 0, &d);
      has_deadline = calls::count() > 0 && calls::at(0).has_deadline;
    });
    while (!futex::futex_wake(&word)) sched_yield();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_FALSE(has_deadline);
  }
}

TEST(Futex, WakeReportsWhetherAThreadWasWoken) {
  futex::Futex word{0};
  calls::reset();
  EXPECT_FALSE(futex::futex_wake(&word));
  futex::futex_wake_all(&word);
  ASSERT_EQ(calls::count(), 2u);
  EXPECT_EQ(calls::at(0).op, FUTEX_WAKE);
  EXPECT_EQ(calls::at(0).val, 1u);
  EXPECT_TRUE(calls::at(0).private_flag);
  EXPECT_EQ(calls::at(1).op, FUTEX_WAKE);
  EXPECT_EQ(calls::at(1).val, 2147483647u);
  // A wake passes no timeout argument: nothing past its three is read.
  EXPECT_FALSE(calls::at(0).has_deadline);
  EXPECT_FALSE(calls::at(1).has_deadline);

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    futex::futex_wait(&word, 0);
    returned = true;
  });
  while (!futex::futex_wake(&word)) sched_yield();
  waiter.join();
  EXPECT_TRUE(returned);
}

TEST(Futex, WakeAllReleasesEveryWaiter) {
  futex::Futex word{0};
  std::atomic<int> asleep{0}, done{0};
  std::thread waiters[4];
  for (auto& t : waiters) {
    t = std::thread([&] {
      asleep.fetch_add(1);
      while (word.load() == 0) futex::futex_wait(&word, 0);
      done.fetch_add(1);
    });
  }
  while (asleep.load() < 4) sched_yield();
  word.store(1);
  futex::futex_wake_all(&word);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(done.load(), 4);
}

}  // namespace
