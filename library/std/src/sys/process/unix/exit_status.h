// Wait statuses and exit codes in the encoding of `waitpid`.
//
//   test                    meaning             carried
//   low 7 bits == 0         exited              code = bits 8..15
//   low 7 bits in 1..126    killed by a signal  signal = low 7 bits,
//                                               bit 7 = core dumped
//   low 8 bits == 0x7f      stopped             signal = bits 8..15
//   whole value == 0xffff   continued           -
//
// Success is the raw value 0. `Display` tries those rows in order and
// names signals 1..31 (" (SIGKILL)"); anything else prints as
// "unrecognised wait status: <dec> <0xhex>".
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::std::sys::process::unix {

class ExitStatus {
 public:
  constexpr explicit ExitStatus(i32 raw) : raw_(raw) {}

  constexpr i32 into_raw() const { return raw_; }
  constexpr bool success() const { return raw_ == 0; }
  constexpr bool exited() const { return (raw_ & 0x7f) == 0; }
  // The exit code when the process exited.
  constexpr Option<i32> code() const {
    if (!exited()) return None;
    return (raw_ >> 8) & 0xff;
  }
  constexpr bool signaled() const { return (raw_ & 0x7f) != 0 && (raw_ & 0x7f) != 0x7f; }
  // The signal that ended the process.
  constexpr Option<i32> signal() const {
    if (!signaled()) return None;
    return raw_ & 0x7f;
  }
  constexpr bool core_dumped() const { return signaled() && (raw_ & 0x80) != 0; }
  // The signal that stopped the process.
  constexpr Option<i32> stopped_signal() const {
    if ((raw_ & 0xff) != 0x7f) return None;
    return (raw_ >> 8) & 0xff;
  }
  constexpr bool continued() const { return raw_ == 0xffff; }

  friend constexpr bool operator==(ExitStatus a, ExitStatus b) { return a.raw_ == b.raw_; }

 private:
  i32 raw_;
};
static_assert(sizeof(ExitStatus) == 4);

// A status known not to be success (raw value not 0).
class ExitStatusError {
 public:
  // `raw` must not be 0.
  constexpr explicit ExitStatusError(i32 raw) : raw_(raw) {}

  constexpr ExitStatus into_status() const { return ExitStatus(raw_); }
  constexpr i32 into_raw() const { return raw_; }
  // The exit code (never 0) when the process exited; nothing for a signal.
  constexpr Option<i32> code() const { return ExitStatus(raw_).code(); }

  friend constexpr bool operator==(ExitStatusError a, ExitStatusError b) {
    return a.raw_ == b.raw_;
  }

 private:
  i32 raw_;
};
static_assert(sizeof(ExitStatusError) == 4);

// " (SIGKILL)" and the like for signals 1..31; "" for every other number.
NOLM_API Str signal_name_suffix(i32 signal);

NOLM_API core::fmt::Result display_exit_status(ExitStatus s, core::fmt::Formatter& f);

// The raw wait status for a `waitid` record's code and status. Codes
// outside 1..6 panic.
NOLM_API i32 raw_status_from_siginfo(i32 code, i32 status);

}  // namespace nolm::std::sys::process::unix

namespace nolm::core::fmt {
template <>
struct Display<std::sys::process::unix::ExitStatus> {
  static Result fmt(const std::sys::process::unix::ExitStatus& s, Formatter& f) {
    return std::sys::process::unix::display_exit_status(s, f);
  }
};
template <>
struct Debug<std::sys::process::unix::ExitStatus> {
  NOLM_API static Result fmt(const std::sys::process::unix::ExitStatus& s, Formatter& f);
};
}  // namespace nolm::core::fmt
