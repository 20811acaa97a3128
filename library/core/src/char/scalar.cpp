/*
 * Panics with the rejected value and the reason. Whatever is not above U+10FFFF is reported as a
 * surrogate, so the caller must already have ruled out valid characters.
 */
#include "core/src/char/scalar.h"

#include "core/src/fmt/num.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"

namespace nolm::core::char_ {

void not_a_scalar_value(u32 value, const Location& loc) {
  const Str why = value > 0x10FFFF ? Str("above U+10FFFF") : Str("a surrogate");
  panicking::panic_fmt(NOLM_FORMAT_ARGS("U+{:04X} is not a Unicode scalar value ({})", value, why),
                       loc);
}

}  // namespace nolm::core::char_
