/*
 * Renders raw wait statuses as text and packs the code and status pair of a `waitid` record into
 * that same raw encoding. A status from either wait call can therefore go through the same
 * `ExitStatus` accessors and print alike. The functions keep no state; the signal names come from
 * a constant table.
 */
#include "std/src/sys/process/unix/exit_status.h"

#include "core/src/fmt/builders.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"

namespace nolm::std::sys::process::unix {

namespace {

// Indexed directly by signal number, so the empty slot 0 must stay to keep SIGKILL at 9. Each
// leading space lets the suffix follow the number unseparated.
constexpr Str SIGNAL_SUFFIXES[32] = {
    "",           " (SIGHUP)",  " (SIGINT)",    " (SIGQUIT)", " (SIGILL)",    " (SIGTRAP)",
    " (SIGABRT)", " (SIGBUS)",  " (SIGFPE)",    " (SIGKILL)", " (SIGUSR1)",   " (SIGSEGV)",
    " (SIGUSR2)", " (SIGPIPE)", " (SIGALRM)",   " (SIGTERM)", " (SIGSTKFLT)", " (SIGCHLD)",
    " (SIGCONT)", " (SIGSTOP)", " (SIGTSTP)",   " (SIGTTIN)", " (SIGTTOU)",   " (SIGURG)",
    " (SIGXCPU)", " (SIGXFSZ)", " (SIGVTALRM)", " (SIGPROF)", " (SIGWINCH)",  " (SIGIO)",
    " (SIGPWR)",  " (SIGSYS)",
};

}  // namespace

Str signal_name_suffix(i32 signal) {
  // Bounds the table index: a stop signal is decoded from eight bits and can reach 255.
  if (signal < 1 || signal > 31) return "";
  return SIGNAL_SUFFIXES[signal];
}

core::fmt::Result display_exit_status(ExitStatus s, core::fmt::Formatter& f) {
  i32 raw = s.into_raw();
  if (Option<i32> code = s.code(); code.is_some()) {
    return f.write_fmt(NOLM_FORMAT_ARGS("exit status: {}", *code));
  }
  if (Option<i32> signal = s.signal(); signal.is_some()) {
    Str suffix = signal_name_suffix(*signal);
    // Raw 0x8b has low bits 11 and bit 7 set, giving "signal: 11 (SIGSEGV) (core dumped)".
    if (s.core_dumped()) {
      return f.write_fmt(NOLM_FORMAT_ARGS("signal: {}{} (core dumped)", *signal, suffix));
    }
    return f.write_fmt(NOLM_FORMAT_ARGS("signal: {}{}", *signal, suffix));
  }
  if (Option<i32> signal = s.stopped_signal(); signal.is_some()) {
    return f.write_fmt(NOLM_FORMAT_ARGS("stopped (not terminated) by signal: {}{}", *signal,
                                        signal_name_suffix(*signal)));
  }
  if (s.continued()) return f.write_str("continued (WIFCONTINUED)");
  return f.write_fmt(NOLM_FORMAT_ARGS("unrecognised wait status: {} {:#x}", raw, raw));
}

i32 raw_status_from_siginfo(i32 code, i32 status) {
  switch (code) {
    case 1:  // CLD_EXITED
      // Exit code 3 becomes 0x300, which `code()` shifts back to 3.
      return (status << 8) & 0xffff;
    case 2:  // CLD_KILLED
      return status;
    case 3:  // CLD_DUMPED
      return status | 0x80;
    case 4:  // CLD_TRAPPED
    case 5:  // CLD_STOPPED
      // Signal 19 becomes 0x137f; the low byte 0x7f marks a stop.
      return ((status << 8) | 0x7f) & 0xffff;
    case 6:  // CLD_CONTINUED
      return 0xffff;
    default:
      core::panicking::panic(
          "internal error: entered unreachable code: waitid() should only return the above codes");
  }
}

}  // namespace nolm::std::sys::process::unix

namespace nolm::core::fmt {
Result Debug<std::sys::process::unix::ExitStatus>::fmt(const std::sys::process::unix::ExitStatus& s,
                                                       Formatter& f) {
  i32 raw = s.into_raw();
  return f.debug_tuple_field1_finish("unix_wait_status", raw);
}
}  // namespace nolm::core::fmt
