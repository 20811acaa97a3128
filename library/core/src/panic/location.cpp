/*
 * Turns a Location into text, either compact or with named fields, passing the formatter's Result
 * back to the caller.
 */
#include "core/src/panic/location.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "lang/format_args.h"

namespace nolm::core::fmt {

Result Display<Location>::fmt(const Location& loc, Formatter& f) {
  return f.write_fmt(NOLM_FORMAT_ARGS("{}:{}:{}", loc.file, loc.line, loc.col));
}

Result Debug<Location>::fmt(const Location& loc, Formatter& f) {
  return f.debug_struct("Location")
      .field("file", loc.file)
      .field("line", loc.line)
      .field("col", loc.col)
      .finish();
}

}  // namespace nolm::core::fmt
