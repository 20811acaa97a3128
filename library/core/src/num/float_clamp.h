// Clamping a floating-point value to [min, max].
//
// `clamp(x, min, max)` is min when x < min, max when x > max, and x
// otherwise (a NaN x stays NaN). The bounds must be ordered and not NaN:
// otherwise it panics at the caller's location with
// "min > max, or either was NaN. min = <min>, max = <max>", the bounds in
// their Debug form.
#pragma once

#include "core/src/api.h"
#include "core/src/panic/location.h"

namespace nolm::core::num {

namespace float_clamp {
[[noreturn]] NOLM_API NOLM_COLD void clamp_bounds_failed(double min, double max,
                                                         const Location& loc);
[[noreturn]] NOLM_API NOLM_COLD void clamp_bounds_failed(float min, float max, const Location& loc);
}  // namespace float_clamp

template <class F>
requires(__is_same(F, double) || __is_same(F, float)) inline F
    clamp(F x, F min, F max, const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(!(min <= max))) float_clamp::clamp_bounds_failed(min, max, loc);
  if (x < min) x = min;
  if (x > max) x = max;
  return x;
}

}  // namespace nolm::core::num
