// The program entry and the process's start-up and shutdown.
//
// The generated program entry calls `lang_start_internal` with the main
// callable, the process arguments and the SIGPIPE mode (see
// lang/main.h). It runs, in order:
//
//   1-4  the platform start-up (standard descriptors, SIGPIPE mode,
//        stack-overflow set-up, arguments)
//   5    the main thread's id, also stored in MAIN
//   6    main under a panic catch: its code, or 101 when a panic escaped
//   7    the shutdown step, once per process (CLEANUP)
//   8    the exit guard
//   9    returns the exit code
//
// A panic in steps 1-5 or 7 is an "initialization or cleanup bug" fatal
// runtime error; it never unwinds into the program entry.
//
// `rtabort` is the library-wide path for conditions that must not unwind:
// "fatal runtime error: " + text + ", aborting\n" to descriptor 2 through
// the unbuffered panic-output writer, then `std::process::abort`. No hook
// runs, no lock is taken and nothing is allocated.
#pragma once

#include <atomic>

#include "alloc/src/boxed_any.h"
#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "std/src/sync/once.h"

namespace nolm::std::rt {

// The type-erased main function: `call(data)` returns the exit code. It is
// invoked exactly once.
struct MainFn {
  void* data;
  i32 (*call)(void* data);
};

// The id of the thread that ran start-up, 0 while unknown.
NOLM_API extern ::std::atomic<u64> MAIN;
// Guards the single run of the shutdown step.
NOLM_API extern sync::Once CLEANUP;

NOLM_API isize lang_start_internal(const MainFn& main, isize argc, const char* const* argv,
                                   u8 sigpipe);

// Runs the shutdown step unless it ran already: makes standard output
// unbuffered after flushing it, and releases the main thread's alternate
// signal stack.
NOLM_API void cleanup();

// A panic escaped start-up or shutdown: the fatal runtime error
// "initialization or cleanup bug". The payload is not dropped.
[[noreturn]] NOLM_API NOLM_COLD void handle_rt_panic(BoxAny payload);

// The fatal runtime error with a fixed text, or with formatted arguments
// (which must not allocate).
[[noreturn]] NOLM_API NOLM_COLD void rtabort(Str text);
[[noreturn]] NOLM_API NOLM_COLD void rtabort(const core::fmt::Arguments& args);

}  // namespace nolm::std::rt
