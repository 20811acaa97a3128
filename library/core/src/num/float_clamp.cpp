/*
 * Raises the panic for `clamp` when its bounds are unordered or NaN. One overload per type keeps a
 * float bound from being widened to double before it is printed.
 */
#include "core/src/num/float_clamp.h"

#include "core/src/panicking.h"
#include "lang/format_args.h"

namespace nolm::core::num::float_clamp {

void clamp_bounds_failed(double min, double max, const Location& loc) {
  panicking::panic_fmt(
      NOLM_FORMAT_ARGS("min > max, or either was NaN. min = {:?}, max = {:?}", min, max), loc);
}

void clamp_bounds_failed(float min, float max, const Location& loc) {
  panicking::panic_fmt(
      NOLM_FORMAT_ARGS("min > max, or either was NaN. min = {:?}, max = {:?}", min, max), loc);
}

}  // namespace nolm::core::num::float_clamp
