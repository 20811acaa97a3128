// The process-exit guard: only one thread may run the C library's `exit`.
//
// `EXITING_THREAD_ID` holds the identity of the first thread that began to
// exit the process, 0 before that, and is never cleared. A thread's
// identity is the address of its C-library error-number variable
// (`__errno_location()`): non-zero, distinct for every live thread, and
// obtainable without allocating or locking, so the guard works in any state
// of the process.
//
//   marker 0            -> set it to the caller, return (the caller exits)
//   marker == caller    -> non-unwinding panic "std::process::exit called
//                          re-entrantly" (exit called from an exit handler)
//   marker == another   -> that thread is exiting: block forever in pause()
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std::sys::exit_guard {

NOLM_API extern ::std::atomic<usize> EXITING_THREAD_ID;

// Returns only to the first thread that calls it.
NOLM_API void unique_thread_exit();

}  // namespace nolm::std::sys::exit_guard
