// Formatting of binary16 (`nolm::f16`), binary32 (`float`) and binary64
// (`double`) values.
//
//   form      no precision                       precision p
//   Display   decimal, shortest digits           decimal, p fraction digits
//   Debug     decimal shortest with at least     decimal, p fraction digits
//             one fraction digit; exponential
//             shortest ("e") for 0 < |x| < 1e-4
//             and |x| >= 1e16
//   LowerExp  exponential shortest, "e"          p + 1 significant digits, "e"
//   UpperExp  exponential shortest, "E"          p + 1 significant digits, "E"
//
// The thresholds are the type's own nearest values of 1e-4 and 1e16. NaN
// prints "NaN" without a sign; otherwise the sign bit decides ("-0", "-inf"),
// and `+` shows "+" for non-negative values. Shortest output reads back to
// the same value; exact output is correctly rounded (half to even) from the
// exact binary value. Everything is padded through
// `Formatter::pad_formatted_parts`, numbers aligning right by default.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/num/flt2dec/decoder.h"
#include "core/src/num/flt2dec/mod.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::fmt::floats {

using ::nolm::core::num::flt2dec::Sign;
using ::nolm::core::num::flt2dec::decoder::Decoded;

// The four layouts, for a decoded value.
NOLM_API Result float_to_decimal_common_exact(Formatter& f, const Decoded& v, Sign sign,
                                              usize frac_digits);
NOLM_API Result float_to_decimal_common_shortest(Formatter& f, const Decoded& v, Sign sign,
                                                 usize min_frac_digits);
NOLM_API Result float_to_exponential_common_exact(Formatter& f, const Decoded& v, Sign sign,
                                                  usize ndigits, bool upper);
NOLM_API Result float_to_exponential_common_shortest(Formatter& f, const Decoded& v, Sign sign,
                                                     bool upper);

// The trait forms of each type.
NOLM_API Result display(double v, Formatter& f);
NOLM_API Result display(float v, Formatter& f);
NOLM_API Result display(::nolm::core::num::f16 v, Formatter& f);
NOLM_API Result debug(double v, Formatter& f);
NOLM_API Result debug(float v, Formatter& f);
NOLM_API Result debug(::nolm::core::num::f16 v, Formatter& f);
NOLM_API Result exponential(double v, bool upper, Formatter& f);
NOLM_API Result exponential(float v, bool upper, Formatter& f);
NOLM_API Result exponential(::nolm::core::num::f16 v, bool upper, Formatter& f);

template <class T>
concept Float = ::std::is_same_v<T, double> || ::std::is_same_v<T, float> ||
    ::std::is_same_v<T, ::nolm::core::num::f16>;

}  // namespace nolm::core::fmt::floats

namespace nolm::core::fmt {

template <floats::Float T>
struct Display<T> {
  static Result fmt(const T& v, Formatter& f) { return floats::display(v, f); }
};
template <floats::Float T>
struct Debug<T> {
  static Result fmt(const T& v, Formatter& f) { return floats::debug(v, f); }
};
template <floats::Float T>
struct LowerExp<T> {
  static Result fmt(const T& v, Formatter& f) { return floats::exponential(v, false, f); }
};
template <floats::Float T>
struct UpperExp<T> {
  static Result fmt(const T& v, Formatter& f) { return floats::exponential(v, true, f); }
};

}  // namespace nolm::core::fmt
