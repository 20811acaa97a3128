/*
 * Formats a panic report through the Display forms of its location and message.
 */
#include "core/src/panic/panic_info.h"

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "lang/format_args.h"

namespace nolm::core::fmt {

Result Display<PanicInfo>::fmt(const PanicInfo& info, Formatter& f) {
  // Both pointers are dereferenced, so neither may be null.
  return f.write_fmt(NOLM_FORMAT_ARGS("panicked at {}:\n{}", *info.location, *info.message));
}

}  // namespace nolm::core::fmt
