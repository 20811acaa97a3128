// The thread-info table: guard-page range and name per thread, for the
// SIGSEGV/SIGBUS handler.
//
// `THREAD_INFO` maps a thread's identity (the address of its C-library
// error-number variable, distinct for every live thread and readable
// without allocating) to its `ThreadInfo`. Two locks guard it:
//
//   lock          who holds it        why
//   ------------  ------------------  -------------------------------------
//   LOCK (mutex)  threads changing    only one changes the map (may
//                 the table           allocate), the others sleep
//   SPIN_LOCK     changers (inside    the signal handler never reads a map
//                 LOCK) and the       under change; it spins a bounded
//                 signal handler      number of times and never sleeps
//
// SPIN_LOCK holds 0 or the identity of the thread using the map, so a
// fault inside the table code on the thread that holds it is recognised
// instead of spinning forever.
//
// The declarations of `set_current_info` and `delete_current_info` are in
// stack_overflow.h; this header adds what the signal handler needs.
#pragma once

#include "alloc/src/string.h"
#include "core/src/option.h"
#include "core/src/primitive.h"

namespace nolm::std::sys::pal::unix::stack_overflow::thread_info {

struct GuardPageRange {
  usize start;  // inclusive
  usize end;    // exclusive
};

struct ThreadInfo {
  GuardPageRange guard_page_range;
  Option<::nolm::alloc::string::String> thread_name;
};

// The calling thread's identity: the address of its `errno`.
usize current_thread_key();

// Signal-handler access. `lock_from_handler` tries the spin lock at most
// `HANDLER_SPIN_ATTEMPTS` times; on `Acquired` the caller may read
// `current_info_locked` and must `unlock_from_handler` unless it ends the
// process.
inline constexpr usize HANDLER_SPIN_ATTEMPTS = 10'000'000;
enum class HandlerLock { Acquired, HeldByThisThread, TimedOut };
HandlerLock lock_from_handler();
void unlock_from_handler();
// The calling thread's entry or null; the spin lock must be held.
const ThreadInfo* current_info_locked();

}  // namespace nolm::std::sys::pal::unix::stack_overflow::thread_info
