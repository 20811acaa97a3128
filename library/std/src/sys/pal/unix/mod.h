// Start-up and shutdown of the Unix platform layer.
//
// `init` prepares the process before main runs, in this order: makes sure
// descriptors 0, 1 and 2 are open (closed ones are filled from /dev/null),
// applies the program's SIGPIPE mode, sets up stack-overflow protection and
// saves the arguments. `cleanup` is the platform part of the shutdown step.
//
// SIGPIPE modes:
//
//   mode  action on SIGPIPE              ON_BROKEN_PIPE_FLAG_USED
//   0     signal(SIGPIPE, SIG_IGN)       left 0   (the runtime's default)
//   1     inherited, no call             1
//   2     signal(SIGPIPE, SIG_IGN)       1
//   3     signal(SIGPIPE, SIG_DFL)       1
//   else  panic "internal error: entered unreachable code"
//
// Process spawning resets SIGPIPE to the default action in a child only
// while ON_BROKEN_PIPE_FLAG_USED is 0.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std::sys::pal::unix {

namespace sigpipe {
inline constexpr u8 DEFAULT = 0;
inline constexpr u8 INHERIT = 1;
inline constexpr u8 IGNORE = 2;
inline constexpr u8 DEFAULT_ACTION = 3;
}  // namespace sigpipe

NOLM_API extern ::std::atomic<u8> ON_BROKEN_PIPE_FLAG_USED;

// Whether the program chose an explicit SIGPIPE mode.
inline bool on_broken_pipe_flag_used() {
  return ON_BROKEN_PIPE_FLAG_USED.load(::std::memory_order_relaxed) != 0;
}

// Start-up steps 1 to 4. A panic here is the caller's to catch.
NOLM_API void init(isize argc, const char* const* argv, u8 sigpipe);

// The platform part of the shutdown step.
NOLM_API void cleanup();

namespace internal {
// Step 1 alone: fills closed standard descriptors from /dev/null; any
// failure aborts without a message.
NOLM_API void sanitize_standard_fds();
// Step 2 alone.
NOLM_API void reset_sigpipe(u8 sigpipe);
}  // namespace internal

}  // namespace nolm::std::sys::pal::unix
