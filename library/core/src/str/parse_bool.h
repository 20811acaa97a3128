// A boolean from its text: exactly "true" or "false". Anything else is a
// `ParseBoolError`, whose Display pads "provided string was not `true` or
// `false`".
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/result.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::str {

struct ParseBoolError {
  friend constexpr bool operator==(ParseBoolError, ParseBoolError) { return true; }
};

NOLM_API result::Result<bool, ParseBoolError> parse_bool(Str s);

NOLM_API fmt::Result display_parse_bool_error(fmt::Formatter& f);

}  // namespace nolm::core::str

namespace nolm::core::fmt {
template <>
struct Display<str::ParseBoolError> {
  static Result fmt(const str::ParseBoolError&, Formatter& f) {
    return str::display_parse_bool_error(f);
  }
};
template <>
struct Debug<str::ParseBoolError> {
  static Result fmt(const str::ParseBoolError&, Formatter& f) {
    return f.write_str("ParseBoolError");
  }
};
}  // namespace nolm::core::fmt
