// Case conversion of whole texts into new strings.
//
//   to_lowercase(s)  each character's lower case (1 to 3 characters, so
//                    "İ" becomes "i̇"), with the final-sigma rule: a capital
//                    sigma that ends a word becomes "ς", any other "σ"
//                    ("ΣΑΣ" -> "σας", "Σ" -> "σ")
//   to_uppercase(s)  each character's upper case ("ß" -> "SS", "ﬃ" -> "FFI")
//
// A sigma ends a word when, skipping case-ignorable characters, a cased
// character comes before it and no cased character comes after it.
//
// The result starts with exactly the input's length as capacity and grows
// only for expanding mappings. ASCII is converted 16 bytes at a time up to
// the first non-ASCII byte.
#pragma once

#include "alloc/src/string.h"
#include "core/src/api.h"
#include "core/src/str/str.h"

namespace nolm::alloc::str {

NOLM_API string::String to_lowercase(Str s);
NOLM_API string::String to_uppercase(Str s);

}  // namespace nolm::alloc::str
