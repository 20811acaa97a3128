// The panic hook interface at its public path: `std::panic::set_hook`,
// `take_hook`, `PanicHookInfo`, `resume_unwind` and the backtrace style.
// The store and its rules are in std/src/panicking/hook.h.
#pragma once

#include "std/src/panic/backtrace_style.h"
#include "std/src/panic/panic_hook_info.h"
#include "std/src/panicking.h"
#include "std/src/panicking/hook.h"

namespace nolm::std::panic {
using panicking::BoxedHook;
using panicking::resume_unwind;
using panicking::set_hook;
using panicking::take_hook;
}  // namespace nolm::std::panic
