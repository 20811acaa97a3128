/*
 * Raises the radix panic at the `loc` passed in, and does not return.
 */
#include "core/src/char/to_digit.h"

#include "core/src/panicking.h"

namespace nolm::core::char_ {

void to_digit_invalid_radix(const Location& loc) {
  panicking::panic("to_digit: invalid radix -- radix must be in the range 2 to 36 inclusive", loc);
}

}  // namespace nolm::core::char_
