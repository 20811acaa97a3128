// Decimal text to binary16, binary32 and binary64, correctly rounded (to
// nearest, ties to even):
//
//   dec2flt::from_str<double>("2.5e-3")      Ok(0.0025)
//   dec2flt::from_str<float>("-inf")         Ok(-infinity)
//   dec2flt::from_str<Binary16>("65519")     Ok(65504)
//   dec2flt::from_str<double>("")            Err(Empty)
//   dec2flt::from_str<double>("1e")          Err(Invalid)
//
// Accepted: an optional "+" or "-", then a decimal number (parse.h) or one of
// "inf", "infinity", "nan" in any ASCII case. The sign applies to every
// result, so "-nan" is a NaN with its sign bit set. Values beyond the format
// become infinity, values too small become zero (with the sign); neither is
// an error.
//
// Three tiers decide the value: the fast path (the mantissa and the power of
// ten are exact in the format, so one multiplication or division rounds
// correctly), the Eisel-Lemire conversion (lemire.h) and, when that cannot
// decide, the exact slow path (slow.h). Nothing is allocated.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/num/dec2flt/float.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::num::dec2flt {

enum class FloatErrorKind : u8 { Empty, Invalid };

// Why a text is not a float: Empty for the empty text, Invalid otherwise.
// Display pads "cannot parse float from empty string" or
// "invalid float literal"; Debug is "ParseFloatError { kind: Invalid }".
struct ParseFloatError {
  FloatErrorKind kind;
  friend constexpr bool operator==(ParseFloatError, ParseFloatError) = default;
};
static_assert(sizeof(ParseFloatError) == 1);

// The value of `s` in format T: double, float or Binary16.
template <class T>
NOLM_API result::Result<T, ParseFloatError> from_str(Str s);

NOLM_API core::fmt::Result display_parse_float_error(ParseFloatError e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_parse_float_error(ParseFloatError e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_float_error_kind(FloatErrorKind k, core::fmt::Formatter& f);

}  // namespace nolm::core::num::dec2flt

namespace nolm::core::fmt {
template <>
struct Display<::nolm::core::num::dec2flt::ParseFloatError> {
  static Result fmt(const ::nolm::core::num::dec2flt::ParseFloatError& e, Formatter& f) {
    return ::nolm::core::num::dec2flt::display_parse_float_error(e, f);
  }
};
template <>
struct Debug<::nolm::core::num::dec2flt::ParseFloatError> {
  static Result fmt(const ::nolm::core::num::dec2flt::ParseFloatError& e, Formatter& f) {
    return ::nolm::core::num::dec2flt::debug_parse_float_error(e, f);
  }
};
template <>
struct Debug<::nolm::core::num::dec2flt::FloatErrorKind> {
  static Result fmt(const ::nolm::core::num::dec2flt::FloatErrorKind& k, Formatter& f) {
    return ::nolm::core::num::dec2flt::debug_float_error_kind(k, f);
  }
};
}  // namespace nolm::core::fmt
