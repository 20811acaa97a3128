/*
 * Debug output for `Repeat` that shows the type name and leaves its byte out.
 */
#include "std/src/io/util.h"

#include "core/src/fmt/builders.h"

namespace nolm::core::fmt {

Result Debug<std::io::Repeat>::fmt(const std::io::Repeat&, Formatter& f) {
  return f.debug_struct("Repeat").finish_non_exhaustive();
}

}  // namespace nolm::core::fmt
