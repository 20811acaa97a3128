// The fixed entry points of the unwinding panic runtime.
//
// `__nolm_start_panic` raises a panic from its payload and returns only on
// failure, with the unwinder's reason code. A catching landing pad hands the
// exception to `__nolm_panic_cleanup` for the boxed payload. The two abort
// entry points end the process with a fatal runtime error when a panic is
// deleted by foreign code or a foreign exception reaches a catch.
#pragma once

#include "alloc/src/boxed_any.h"
#include "core/src/api.h"
#include "core/src/panic/payload.h"
#include "core/src/primitive.h"

extern "C" {
// Moves the payload out (`take_box`) and raises it. Returns only when
// unwinding could not start, with the unwinder's reason code.
NOLM_API nolm::u32 __nolm_start_panic(nolm::PanicPayload* payload);
// Checks the exception is this library's panic, frees it and returns the
// payload (data, vtable) for `BoxAny::from_raw`.
NOLM_API nolm::alloc::boxed::RawBoxAny __nolm_panic_cleanup(void* exception);
// "Nolm panics must be rethrown"
[[noreturn]] NOLM_API void __nolm_drop_panic();
// "Nolm cannot catch foreign exceptions"
[[noreturn]] NOLM_API void __nolm_foreign_exception();

// The runtime's abort for conditions that must not unwind ("fatal runtime
// error: <text>, aborting"), which the runtime (std/src/rt.cpp) defines; the
// unwinding runtime sits beside it and reaches it only through this entry.
[[noreturn]] NOLM_API void __nolm_rtabort(const char* text, nolm::usize len);
}
