// `PanicHookInfo`: what a panic hook receives.
//
// The payload (borrowed, with its type identity), the location of the
// panic, whether it may unwind and whether the report must leave out the
// backtrace. Display: "panicked at " + location, then ":\n" + the payload
// text when the payload is a text (a static string view or an owned
// string). Debug: `PanicHookInfo { payload: Any { .. }, location: ..,
// can_unwind: .., force_no_backtrace: .. }`.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/panic/location.h"
#include "core/src/panic/payload.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::panic::panic_hook_info {

class PanicHookInfo {
 public:
  PanicHookInfo(AnyRef payload, const Location& location, bool can_unwind, bool force_no_backtrace)
      : payload_(payload),
        location_(&location),
        can_unwind_(can_unwind),
        force_no_backtrace_(force_no_backtrace) {}

  AnyRef payload() const { return payload_; }
  // The payload's text: the text of a string view or an owned string,
  // otherwise "Box<dyn Any>".
  NOLM_API Str payload_as_str() const;
  const Location& location() const { return *location_; }
  bool can_unwind() const { return can_unwind_; }
  bool force_no_backtrace() const { return force_no_backtrace_; }

 private:
  AnyRef payload_;
  const Location* location_;
  bool can_unwind_;
  bool force_no_backtrace_;
};

}  // namespace nolm::std::panic::panic_hook_info

namespace nolm::std::panic {
using panic_hook_info::PanicHookInfo;
}

template <>
struct nolm::core::fmt::Display<nolm::std::panic::PanicHookInfo> {
  NOLM_API static Result fmt(const nolm::std::panic::PanicHookInfo& info, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::panic::PanicHookInfo> {
  NOLM_API static Result fmt(const nolm::std::panic::PanicHookInfo& info, Formatter& f);
};
