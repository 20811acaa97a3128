// How many panics are in progress: process-wide and on this thread.
//
// GLOBAL_PANIC_COUNT (exported, one atomic word):
//
//   bit   63                   62 ................................ 0
//         ALWAYS_ABORT_FLAG    panics in progress in all threads
//
// LOCAL_PANIC_COUNT (per thread, zero at thread start): `count`, the panics
// in progress on this thread, and `in_panic_hook`, set while this thread
// runs the panic hook.
//
// The panicking test reads the global word first: when it is zero (the
// always-abort flag aside) no thread panics and no thread-local access is
// needed, so the common case is one relaxed load inlined at the caller.
// Locks call it when a guard is taken and when it is dropped, to poison the
// lock only for a panic that began while the guard was held.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"

namespace nolm::std::panicking::panic_count {

inline constexpr usize ALWAYS_ABORT_FLAG = usize(1) << 63;

NOLM_API extern ::std::atomic<usize> GLOBAL_PANIC_COUNT;
static_assert(sizeof(::std::atomic<usize>) == 8);

// Why a panic must abort at once instead of running the hook and unwinding.
enum class MustAbort : u8 {
  AlwaysAbort = 0,  // the always-abort flag is set (a forked child)
  PanicInHook = 1,  // this thread panicked inside the panic hook
};

// Counts a new panic. Adds one to the global count; unless the always-abort
// flag is set or the thread is inside the hook (the answers), also adds one
// to the thread's count and records whether the hook will run.
NOLM_API Option<MustAbort> increase(bool run_panic_hook);

// The panic hook has returned: clears `in_panic_hook`.
NOLM_API void finished_panic_hook();

// A panic was caught: subtracts one from both counts and clears
// `in_panic_hook`.
NOLM_API void decrease();

// Makes every later panic of the process abort (a child after fork).
NOLM_API void set_always_abort();

// Panics in progress on the calling thread.
NOLM_API usize get_count();

// True when the calling thread's count is zero.
NOLM_API NOLM_COLD bool is_zero_slow_path();

inline bool count_is_zero() {
  if (NOLM_LIKELY((GLOBAL_PANIC_COUNT.load(::std::memory_order_relaxed) & ~ALWAYS_ABORT_FLAG) ==
                  0)) {
    return true;
  }
  return is_zero_slow_path();
}

}  // namespace nolm::std::panicking::panic_count

namespace nolm::std::panicking {
// Whether the calling thread is panicking (unwinding from a panic).
inline bool panicking() {
  return !panic_count::count_is_zero();
}
}  // namespace nolm::std::panicking

namespace nolm::std::thread {
using std::panicking::panicking;
}
