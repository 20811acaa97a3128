/*
 * Renders what a panic hook receives as text. The display form writes the location, then the
 * message if the payload is one of two text types. The debug form builds a struct listing, in
 * which the location and the payload go through small formatters passed as a pointer paired with a
 * function.
 */
#include "std/src/panic/panic_hook_info.h"

#include "alloc/src/string.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/num.h"
#include "lang/format_args.h"
#include "std/src/panicking.h"

namespace nolm::std::panic::panic_hook_info {

Str PanicHookInfo::payload_as_str() const {
  return panicking::payload_as_str(payload_);
}

namespace {

// `Location { file: "..", line: 1, column: 2 }`.
core::fmt::Result debug_location(const void* value, core::fmt::Formatter& f) {
  // The cast holds only because the debug formatter below pairs this function with the address of
  // a `Location`.
  const Location& loc = *static_cast<const Location*>(value);
  return f.debug_struct("Location")
      .field("file", loc.file)
      .field("line", loc.line)
      .field("column", loc.col)
      .finish();
}

// The pointer is ignored, so the caller may pass null; a fixed placeholder stands for the payload
// whatever its type.
core::fmt::Result debug_payload(const void*, core::fmt::Formatter& f) {
  return f.write_str("Any { .. }");
}

}  // namespace
}  // namespace nolm::std::panic::panic_hook_info

namespace nolm::core::fmt {

Result Display<std::panic::PanicHookInfo>::fmt(const std::panic::PanicHookInfo& info,
                                               Formatter& f) {
  NOLM_TRY(f.write_fmt(NOLM_FORMAT_ARGS("panicked at {}", info.location())));
  AnyRef payload = info.payload();
  if (const Str* s = payload.downcast_ref<Str>()) {
    return f.write_fmt(NOLM_FORMAT_ARGS(":\n{}", *s));
  }
  if (const ::nolm::alloc::string::String* s =
          payload.downcast_ref<::nolm::alloc::string::String>()) {
    return f.write_fmt(NOLM_FORMAT_ARGS(":\n{}", s->as_str()));
  }
  // A payload of another type leaves the location alone, where `payload_as_str` would give a
  // placeholder text.
  return ok();
}

Result Debug<std::panic::PanicHookInfo>::fmt(const std::panic::PanicHookInfo& info, Formatter& f) {
  using namespace std::panic::panic_hook_info;
  bool can_unwind = info.can_unwind();
  bool force_no_backtrace = info.force_no_backtrace();
  return f.debug_struct("PanicHookInfo")
      .field("payload", DebugRef(nullptr, &debug_payload))
      .field("location", DebugRef(&info.location(), &debug_location))
      .field("can_unwind", can_unwind)
      .field("force_no_backtrace", force_no_backtrace)
      .finish();
}

}  // namespace nolm::core::fmt
