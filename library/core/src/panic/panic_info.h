// `PanicInfo`: what the core layer hands to the panic handler.
//
// Fields in order: the message (format arguments), the location, whether
// the panic may unwind, and whether the report must leave out the
// backtrace. Display: "panicked at " + location + ":\n" + message.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/result.h"
#include "core/src/panic/location.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::panic::panic_info {

struct PanicInfo {
  const fmt::Arguments* message;
  const Location* location;
  bool can_unwind;
  bool force_no_backtrace;
};
static_assert(sizeof(PanicInfo) == 24 && offsetof(PanicInfo, can_unwind) == 16 &&
              offsetof(PanicInfo, force_no_backtrace) == 17);

}  // namespace nolm::core::panic::panic_info

namespace nolm {
using core::panic::panic_info::PanicInfo;
}

template <>
struct nolm::core::fmt::Display<nolm::PanicInfo> {
  NOLM_API static Result fmt(const nolm::PanicInfo& info, Formatter& f);
};
