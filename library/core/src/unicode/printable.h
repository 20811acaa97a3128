// Whether a character is shown as itself in Debug output.
//
// Not printable: controls, format characters, surrogates, private use,
// unassigned code points, and the separators other than U+0020 (so U+00A0
// and U+3000 are escaped, U+20AC and U+1F600 are not).
//
// Planes 0 and 1 each have a table set (printable/tables in tables.cpp):
// isolated unprintable code points are listed by upper byte, longer
// stretches as alternating printable/unprintable run lengths. Above plane 1
// a short list of unprintable ranges decides.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::unicode::printable {

NOLM_API bool is_printable(char32_t c);

}  // namespace nolm::core::unicode::printable
