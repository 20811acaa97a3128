// Ending the process through the C library's `exit`.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std::sys::pal::unix::os {

// Passes the exit guard (a second exiting thread blocks forever, the same
// thread re-entering panics without unwinding), then calls `exit(code)`.
[[noreturn]] NOLM_API void exit(i32 code);

}  // namespace nolm::std::sys::pal::unix::os
