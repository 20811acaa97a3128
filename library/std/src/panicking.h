// The panic handler of the std layer, and raising, resuming and catching.
//
// A panic goes: core entry point -> `nolm_begin_unwind` (builds the
// payload) -> `panic_with_hook` (counts it, runs the hook under the hook
// store's read lock) -> `nolm_panic` -> `__nolm_start_panic`, which unwinds
// to a catch point. A catch point calls `catch_unwind::cleanup` on the
// exception, which returns the boxed payload and undoes the count.
//
// Abort paths of `panic_with_hook`, each written to descriptor 2 without
// running a hook:
//
//   always-abort flag set   "aborting due to panic at LOC:\nPAYLOAD\n"
//   panic inside the hook   "panicked at LOC:\nTEXT\nthread panicked while
//                            processing panic. aborting.\n"
//   may not unwind          (after the hook) "thread caused non-unwinding
//                            panic. aborting.\n"
//   unwinding cannot start  "fatal runtime error: failed to initiate panic,
//                            error CODE, aborting\n"
#pragma once

#include "alloc/src/boxed_any.h"
#include "core/src/api.h"
#include "core/src/panic/location.h"
#include "core/src/panic/payload.h"
#include "core/src/panicking.h"
#include "core/src/str/str.h"
#include "std/src/panic/backtrace_style.h"
#include "std/src/panic/panic_hook_info.h"
#include "std/src/panicking/hook.h"
#include "std/src/panicking/panic_count.h"

extern "C" {
// Starts unwinding with `payload`; never returns (a failure to start is the
// runtime abort "failed to initiate panic, error N").
[[noreturn]] NOLM_API void nolm_panic(nolm::PanicPayload* payload);
}

namespace nolm::std::panicking {

// Counts the panic, runs the hook and unwinds (or aborts, above).
[[noreturn]] NOLM_API NOLM_COLD void panic_with_hook(PanicPayload payload, const Location& location,
                                                     bool can_unwind, bool force_no_backtrace);

// Panics with a static text as the payload. `text` must live for the whole
// program.
[[noreturn]] NOLM_API NOLM_COLD void begin_panic(Str text,
                                                 const Location& location = Location::caller());

// Re-raises a caught payload without running the hook.
[[noreturn]] NOLM_API NOLM_COLD void resume_unwind(BoxAny payload);

// The text of a payload: a string view's text, an owned string's
// contents, otherwise "Box<dyn Any>".
NOLM_API Str payload_as_str(AnyRef payload);

namespace catch_unwind {
// Called by a catch point with the exception the unwinder delivered: takes
// the payload out of it and undoes the panic count (global and thread
// counts down by one, `in_panic_hook` cleared).
NOLM_API BoxAny cleanup(void* exception);
}  // namespace catch_unwind

}  // namespace nolm::std::panicking
