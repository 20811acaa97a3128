// Which backtrace the default panic hook prints.
//
// `SHOULD_CAPTURE` caches the decision in one byte, the style plus one:
//
//   0  not decided yet     1  Short     2  Full     3  Off
//
// The first `get_backtrace_style` reads "NOLM_BACKTRACE" (absent or "0":
// Off, "full": Full, anything else, the empty text included: Short) and
// stores the answer with a compare-and-exchange from 0, so racing threads
// agree on the first stored value and the variable is read once per
// process. `set_backtrace_style` overrides the cache at any time.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::panic {

enum class BacktraceStyle : u8 { Short = 0, Full = 1, Off = 2 };

NOLM_API extern ::std::atomic<u8> SHOULD_CAPTURE;

NOLM_API Option<BacktraceStyle> get_backtrace_style();
NOLM_API void set_backtrace_style(BacktraceStyle style);

}  // namespace nolm::std::panic

// Debug: `Short`, `Full`, `Off`.
template <>
struct nolm::core::fmt::Debug<nolm::std::panic::BacktraceStyle> {
  NOLM_API static Result fmt(nolm::std::panic::BacktraceStyle style, Formatter& f);
};
