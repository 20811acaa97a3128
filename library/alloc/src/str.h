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
//
// Building texts from texts:
//
//   replace(s, from, to)   a copy of `s` with every non-overlapping match of
//                          `from` (a text or a character), found front to
//                          back by the text searcher, replaced by `to`;
//                          an empty `from` matches at every character
//                          boundary ("ab" -> "-a-b-")
//   replacen(s, from, to, n)  the same for the first n matches
//   join(parts, sep)       the parts with `sep` between them, in one
//                          allocation of exactly the total length
#pragma once

#include "alloc/src/string.h"
#include "core/src/api.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::alloc::str {

NOLM_API string::String to_lowercase(Str s);
NOLM_API string::String to_uppercase(Str s);

NOLM_API string::String replace(Str s, Str from, Str to);
NOLM_API string::String replace(Str s, char32_t from, Str to);
NOLM_API string::String replacen(Str s, Str from, Str to, usize count);
NOLM_API string::String join(Slice<const Str> parts, Str separator);
NOLM_API string::String join(Slice<const string::String> parts, Str separator);

}  // namespace nolm::alloc::str
