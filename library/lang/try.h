// The catch intrinsic.
//
// `__nolm_try(fn, data, catch_fn)` calls `fn(data)`. When that returns, the
// result is 0. When an exception unwinds out of it, the unwinding stops in
// `__nolm_try`'s own frame, `catch_fn(data, exception)` runs with the
// exception pointer, and the result is 1. The frame is assembly with the
// library's personality routine and a hand-written LSDA: one catch record
// around the call of `fn`, and a record without landing pad around the call
// of `catch_fn`, so anything unwinding out of `catch_fn` passes on.
//
// The exception may be foreign; `catch_fn` hands it to `__nolm_panic_cleanup`
// (through `std::panicking::catch_unwind::cleanup`), which sorts that out.
#pragma once

#include <cstdint>

#include "core/src/api.h"

extern "C" NOLM_API ::std::int32_t __nolm_try(void (*fn)(void* data), void* data,
                                              void (*catch_fn)(void* data, void* exception));
