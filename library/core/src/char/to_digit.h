// The value of a character as a digit in a radix: "0"-"9" are 0-9 and the
// ASCII letters of either case are 10-35, each a digit only when below the
// radix. A radix above 36 panics at the caller's location with
// "to_digit: invalid radix -- radix must be in the range 2 to 36 inclusive".
// Integer parsing applies the same rule to bytes (num/int_parse.h).
#pragma once

#include "core/src/api.h"
#include "core/src/num/int_parse.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"

namespace nolm::core::char_ {

[[noreturn]] NOLM_API NOLM_COLD void to_digit_invalid_radix(const Location& loc);

inline Option<u32> to_digit(char32_t c, u32 radix, const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(radix > 36)) to_digit_invalid_radix(loc);
  if (c >= 0x80) return None;
  u32 d = num::int_parse::digit_value(static_cast<u32>(c), radix);
  if (d < radix) return d;
  return None;
}

inline bool is_digit(char32_t c, u32 radix, const Location& loc = Location::caller()) {
  return to_digit(c, radix, loc).is_some();
}

}  // namespace nolm::core::char_
