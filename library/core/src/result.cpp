#include "core/src/result.h"

#include "core/src/fmt/builtins.h"
#include "core/src/panicking.h"

namespace nolm::core::result {

// "<msg>: <Debug of the error>", with the error formatted through the
// caller's Debug function.
void unwrap_failed(Str msg, const void* error, fmt::FmtFn debug, const Location& loc) {
  static constexpr Str pieces[] = {"", ": "};
  const fmt::ArgEntry entries[] = {fmt::arg_entry<fmt::Display>(msg),
                                   fmt::ArgEntry::from_value(error, debug)};
  panicking::panic_fmt(fmt::Arguments{pieces, 2, entries, 2, nullptr, 0}, loc);
}

}  // namespace nolm::core::result
