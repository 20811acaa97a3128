// Checking that a `char32_t` handed to the library is a character.
//
// A `char32_t` is only a 32-bit number; the library's characters are
// Unicode scalar values (U+0000-U+D7FF and U+E000-U+10FFFF). Every entry
// point that turns a `char32_t` into UTF-8 (appending to a `String`,
// writing or formatting a character, searching text for one) calls
// `check_scalar_value` first, so a surrogate or a value above U+10FFFF
// panics, naming the value:
//
//   "U+D800 is not a Unicode scalar value (a surrogate)"
//   "U+110000 is not a Unicode scalar value (above U+10FFFF)"
//
// instead of producing bytes that are not UTF-8.
#pragma once

#include "core/src/api.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"

namespace nolm::core::char_ {

[[noreturn]] NOLM_API NOLM_COLD void not_a_scalar_value(u32 value,
                                                        const Location& loc = Location::caller());

// Returns `c`; panics at `loc` unless it is a Unicode scalar value.
constexpr char32_t check_scalar_value(char32_t c, const Location& loc = Location::caller()) {
  const u32 v = static_cast<u32>(c);
  if (NOLM_UNLIKELY((v >= 0xD800 && v < 0xE000) || v > 0x10FFFF)) not_a_scalar_value(v, loc);
  return c;
}

}  // namespace nolm::core::char_
