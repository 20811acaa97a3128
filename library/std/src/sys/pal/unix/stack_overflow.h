// Stack-overflow protection: the process-wide state that start-up prepares.
//
// `init` runs once at start-up on the main thread, `cleanup` once in the
// shutdown step. The signal handlers for SIGSEGV and SIGBUS, the alternate
// signal stacks and the guard-page table are the stack-overflow handler's
// own and come with it; until then `init` records only what needs no
// handler (the page size) and `cleanup` has no alternate stack to release.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std::sys::pal::unix::stack_overflow {

// `sysconf(_SC_PAGESIZE)`, 0 until start-up stored it.
NOLM_API extern ::std::atomic<usize> PAGE_SIZE;
// 1 once the library installed its own SIGSEGV or SIGBUS handler; alternate
// signal stacks are made only while it is 1.
NOLM_API extern ::std::atomic<bool> NEED_ALTSTACK;
// The main thread's alternate signal stack, null while there is none.
NOLM_API extern ::std::atomic<void*> MAIN_ALTSTACK;

// Start-up step: stack-overflow set-up for the process and the main thread.
NOLM_API void init();
// Shutdown step: releases the main thread's alternate signal stack.
NOLM_API void cleanup();

}  // namespace nolm::std::sys::pal::unix::stack_overflow
