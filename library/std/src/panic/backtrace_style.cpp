/*
 * Answers which backtrace style a panic report uses and remembers the answer in an atomic byte. A
 * lookup tries the byte first and consults the environment only while it is undecided; the setter
 * overwrites the byte unconditionally.
 */
#include "std/src/panic/backtrace_style.h"

#include "std/src/env.h"

namespace nolm::std::panic {

::std::atomic<u8> SHOULD_CAPTURE{0};

namespace {

Option<BacktraceStyle> from_cache(u8 value) {
  switch (value) {
    case 1:
      return BacktraceStyle::Short;
    case 2:
      return BacktraceStyle::Full;
    case 3:
      return BacktraceStyle::Off;
    default:
      // 0 lands here, which sends `get_backtrace_style` on to the environment.
      return None;
  }
}

u8 to_cache(BacktraceStyle style) {
  // `Full` is 1 and is stored as 2, leaving 0 free for undecided; `from_cache` must stay the exact
  // inverse.
  return static_cast<u8>(static_cast<u8>(style) + 1);
}

BacktraceStyle from_environment() {
  Option<ffi::OsString> value = env::var_os("NOLM_BACKTRACE");
  if (value.is_none()) return BacktraceStyle::Off;
  if (*value == Str("full")) return BacktraceStyle::Full;
  if (*value == Str("0")) return BacktraceStyle::Off;
  return BacktraceStyle::Short;
}

}  // namespace

Option<BacktraceStyle> get_backtrace_style() {
  Option<BacktraceStyle> cached = from_cache(SHOULD_CAPTURE.load(::std::memory_order_acquire));
  if (cached.is_some()) return cached;

  BacktraceStyle style = from_environment();
  u8 expected = 0;
  // On failure `expected` receives the byte another thread stored first, 1 to 3, so the last line
  // yields that thread's style. A weak exchange could fail spuriously, leave 0 there and return
  // `None`.
  if (SHOULD_CAPTURE.compare_exchange_strong(expected, to_cache(style), ::std::memory_order_acq_rel,
                                             ::std::memory_order_acquire)) {
    return style;
  }
  return from_cache(expected);
}

void set_backtrace_style(BacktraceStyle style) {
  SHOULD_CAPTURE.store(to_cache(style), ::std::memory_order_release);
}

}  // namespace nolm::std::panic

nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::panic::BacktraceStyle>::fmt(
    nolm::std::panic::BacktraceStyle style, Formatter& f) {
  switch (style) {
    case nolm::std::panic::BacktraceStyle::Short:
      return f.write_str("Short");
    case nolm::std::panic::BacktraceStyle::Full:
      return f.write_str("Full");
    case nolm::std::panic::BacktraceStyle::Off:
      break;
  }
  return f.write_str("Off");
}
