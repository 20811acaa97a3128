// The texts of the channel errors.

#include "std/src/sync/mpsc/error.h"

#include "core/src/panicking.h"

namespace nolm::std::sync::mpsc {

namespace {

// Turns the enum codes picked by the generic error and channel types into fixed text, so those
// templates need no strings of their own. Each code is used directly as an index into one of two
// constant tables, and the result is returned or written to the caller's formatter. The receive
// errors bypass the tables and write their variant names.
constexpr Str ERROR_TEXTS[] = {
    "sending on a closed channel",
    "receiving on a closed channel",
    "receiving on an empty channel",
    "timed out waiting on channel",
    "channel is empty and sending half is closed",
    "sending on a full channel",
    "timed out waiting on send operation",
    "sending on a disconnected channel",
};
// Ties the table length to the last enumerator: SendDisconnected is 7, so 8 texts are required.
// Order is not checked, so a new text must sit at its enumerator's position.
static_assert(sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0] == usize(ErrorText::SendDisconnected) + 1);

constexpr Str DEBUG_TEXTS[] = {
    "SendError { .. }", "Full(..)",        "Disconnected(..)",  "SendTimeoutError(..)",
    "Sender { .. }",    "Receiver { .. }", "SyncSender { .. }",
};
static_assert(sizeof DEBUG_TEXTS / sizeof DEBUG_TEXTS[0] == usize(DebugText::SyncSender) + 1);

}  // namespace

Str error_text(ErrorText which) {
  // No range check: `which` must be a declared enumerator.
  return ERROR_TEXTS[usize(which)];
}

core::fmt::Result display_error(ErrorText which, core::fmt::Formatter& f) {
  return f.pad(ERROR_TEXTS[usize(which)]);
}

core::fmt::Result debug_text(DebugText which, core::fmt::Formatter& f) {
  switch (which) {
    case DebugText::Full:
    case DebugText::Disconnected:
    case DebugText::SendTimeoutError:
      return f.pad(DEBUG_TEXTS[usize(which)]);
    // SendError and the channel ends land here, so a requested width does not affect them.
    default:
      return f.write_str(DEBUG_TEXTS[usize(which)]);
  }
}

void panic_zero_capacity(const Location& loc) {
  core::panicking::panic("capacity must be positive", loc);
}

}  // namespace nolm::std::sync::mpsc

namespace nolm::core::fmt {

Result Debug<std::sync::mpsc::RecvError>::fmt(const std::sync::mpsc::RecvError&, Formatter& f) {
  return f.write_str("RecvError");
}

Result Debug<std::sync::mpsc::TryRecvError>::fmt(const std::sync::mpsc::TryRecvError& e,
                                                 Formatter& f) {
  // Anything but Empty prints as Disconnected, which is exact while the enum has two values.
  return f.write_str(e == std::sync::mpsc::TryRecvError::Empty ? Str("Empty")
                                                               : Str("Disconnected"));
}

Result Debug<std::sync::mpsc::RecvTimeoutError>::fmt(const std::sync::mpsc::RecvTimeoutError& e,
                                                     Formatter& f) {
  return f.write_str(e == std::sync::mpsc::RecvTimeoutError::Timeout ? Str("Timeout")
                                                                     : Str("Disconnected"));
}

}  // namespace nolm::core::fmt
