/*
 * Holds the panic paths of the integer root and logarithm templates out of line, passing on the
 * caller's location.
 */
#include "core/src/num/int_math.h"

namespace nolm::core::num {

void int_sqrt::panic_for_negative_argument(const Location& loc) {
  panicking::panic("argument of integer square root cannot be negative", loc);
}

void int_log10::panic_for_nonpositive_argument(const Location& loc) {
  panicking::panic("argument of integer logarithm must be positive", loc);
}

}  // namespace nolm::core::num
