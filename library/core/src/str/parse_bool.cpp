/*
 * Parses a boolean by whole-text comparison and writes the message for a failed parse.
 */
#include "core/src/str/parse_bool.h"

namespace nolm::core::str {

result::Result<bool, ParseBoolError> parse_bool(Str s) {
  if (s == Str("true")) return result::Ok(true);
  if (s == Str("false")) return result::Ok(false);
  // Empty text, "True" and " true" end here: nothing is trimmed or case-folded.
  return result::Err(ParseBoolError{});
}

fmt::Result display_parse_bool_error(fmt::Formatter& f) {
  return f.pad("provided string was not `true` or `false`");
}

}  // namespace nolm::core::str
