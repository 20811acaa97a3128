// The platform's way of ending the process at once.
#pragma once

#include "core/src/api.h"

namespace nolm::std::sys::pal::unix {

// Raises SIGABRT through the C library's abort(): no exit handlers, no
// flushing, core dump by the signal's default action.
[[noreturn]] NOLM_API void abort_internal();

}  // namespace nolm::std::sys::pal::unix
