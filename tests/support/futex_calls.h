// A record of the futex system calls the calling thread makes.
//
// The test binary defines its own `syscall` (futex_calls.cpp), which the
// library's calls bind to ahead of the C library's: it notes every futex
// call in a per-thread log and forwards all calls unchanged. This lets a
// test see how many wake and wait calls a lock operation made and whether a
// wait carried a deadline.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nolm_test::futex_calls {

struct Call {
  const void* addr;
  int op;             // without FUTEX_PRIVATE_FLAG
  bool private_flag;  // FUTEX_PRIVATE_FLAG was set
  uint32_t val;
  bool has_deadline;  // the timeout argument was not null
};

// Forgets this thread's calls.
void reset();
// This thread's calls since the last reset (at most 64 are kept).
std::size_t count();
const Call& at(std::size_t i);
// Calls with operation `op` (FUTEX_WAKE, FUTEX_WAIT_BITSET, ...), on `addr`
// unless it is null.
std::size_t count_op(int op, const void* addr = nullptr);

// The calling thread's kernel id.
int current_tid();
// Returns once thread `tid` of this process sleeps in the kernel (state S),
// which for the lock tests' threads means: inside a futex wait.
void wait_until_asleep(int tid);

}  // namespace nolm_test::futex_calls
