// The errors of integer parsing and of integer conversions.
//
// `ParseIntError` carries one `IntErrorKind`; its Display pads the kind's
// message, its Debug is the structure form "ParseIntError { kind: Empty }".
//
//   kind           message
//   Empty          "cannot parse integer from empty string"
//   InvalidDigit   "invalid digit found in string"
//   PosOverflow    "number too large to fit in target type"
//   NegOverflow    "number too small to fit in target type"
//   Zero           "number would be zero for non-zero type"
//
// `TryFromIntError` (a value that does not fit the target integer type) has
// no data; its Display pads "out of range integral type conversion
// attempted" and its Debug is "TryFromIntError(())".
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::num {

enum class IntErrorKind : u8 {
  Empty = 0,
  InvalidDigit = 1,
  PosOverflow = 2,
  NegOverflow = 3,
  Zero = 4,
};
static_assert(sizeof(IntErrorKind) == 1);

struct ParseIntError {
  IntErrorKind kind_;

  constexpr IntErrorKind kind() const { return kind_; }
  friend constexpr bool operator==(ParseIntError, ParseIntError) = default;
};
static_assert(sizeof(ParseIntError) == 1);

struct TryFromIntError {
  Unit unit_;

  friend constexpr bool operator==(TryFromIntError, TryFromIntError) { return true; }
};

namespace error {
// The message of a kind, without padding.
NOLM_API Str int_error_message(IntErrorKind kind);
// The variant name of a kind ("Empty", "InvalidDigit", ...).
NOLM_API Str int_error_kind_name(IntErrorKind kind);

NOLM_API core::fmt::Result display_parse_int_error(ParseIntError e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_parse_int_error(ParseIntError e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_int_error_kind(IntErrorKind kind, core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_try_from_int_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_try_from_int_error(core::fmt::Formatter& f);
}  // namespace error

}  // namespace nolm::core::num

namespace nolm::core::fmt {
template <>
struct Display<core::num::ParseIntError> {
  static Result fmt(const core::num::ParseIntError& e, Formatter& f) {
    return core::num::error::display_parse_int_error(e, f);
  }
};
template <>
struct Debug<core::num::ParseIntError> {
  static Result fmt(const core::num::ParseIntError& e, Formatter& f) {
    return core::num::error::debug_parse_int_error(e, f);
  }
};
template <>
struct Debug<core::num::IntErrorKind> {
  static Result fmt(const core::num::IntErrorKind& k, Formatter& f) {
    return core::num::error::debug_int_error_kind(k, f);
  }
};
template <>
struct Display<core::num::TryFromIntError> {
  static Result fmt(const core::num::TryFromIntError&, Formatter& f) {
    return core::num::error::display_try_from_int_error(f);
  }
};
template <>
struct Debug<core::num::TryFromIntError> {
  static Result fmt(const core::num::TryFromIntError&, Formatter& f) {
    return core::num::error::debug_try_from_int_error(f);
  }
};
}  // namespace nolm::core::fmt

namespace nolm {
using core::num::IntErrorKind;
using core::num::ParseIntError;
using core::num::TryFromIntError;
}  // namespace nolm
