// Unicode character properties and simple case conversion, from the tables
// generated out of the Unicode Character Database (tables.h, tables.cpp;
// regenerate with "make unicode-tables").
//
// Lookup procedures, one per table shape:
//
//   skip search   alphabetic, case_ignorable, cased, grapheme_extend, n
//                 (numeric, general category N): a binary search over the
//                 group table, then a walk over at most one group of run
//                 lengths; the parity of the run reached says "member".
//   bitset        lowercase, uppercase: chunk map -> index chunk -> 64-bit
//                 word (canonical, or derived from a canonical one by
//                 inversion and rotation/shift) -> bit.
//   page map      white_space: WHITESPACE_MAP by low byte for pages U+00xx
//                 and U+20xx, U+1680 and U+3000 tested directly.
//   sorted pairs  conversions: binary search of the case tables.
//
// Every `lookup_slow` / bitset `lookup` answers for any code point. The
// `lookup` functions of cased, case_ignorable and grapheme_extend first
// answer the ranges whose answer is fixed (ASCII and a little beyond)
// without touching the tables. Nothing here allocates or fails.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/unicode/printable.h"
#include "core/src/unicode/tables.h"

namespace nolm::core::unicode::unicode_data {

namespace alphabetic {
NOLM_API bool lookup_slow(char32_t c);
}

namespace case_ignorable {
NOLM_API bool lookup_slow(char32_t c);
// ASCII: exactly ' . : ^ `; U+0080-U+00A7: none.
inline bool lookup(char32_t c) {
  if (c < 0x80) return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`';
  return c > 0xA7 && lookup_slow(c);
}
}  // namespace case_ignorable

namespace cased {
NOLM_API bool lookup_slow(char32_t c);
// ASCII: the letters; U+0080-U+00A9: none.
inline bool lookup(char32_t c) {
  if (c < 0x80) return ((c | 0x20) - 'a') < 26;
  return c > 0xA9 && lookup_slow(c);
}
}  // namespace cased

namespace grapheme_extend {
NOLM_API bool lookup_slow(char32_t c);
// Nothing below U+0300 extends a grapheme.
inline bool lookup(char32_t c) {
  return c >= 0x300 && lookup_slow(c);
}
}  // namespace grapheme_extend

namespace n {
NOLM_API bool lookup_slow(char32_t c);
}

namespace lowercase {
NOLM_API bool lookup(char32_t c);
}

namespace uppercase {
NOLM_API bool lookup(char32_t c);
}

namespace white_space {
NOLM_API bool lookup(char32_t c);
}

namespace conversions {

// One to three characters; U+0000 pads the unused places (a lone U+0000 is
// the lower and upper case of U+0000).
struct CaseMapping {
  char32_t chars[3];
};

// The context-free lower case: ASCII by arithmetic, others from the
// lowercase table (U+0130 becomes U+0069 U+0307).
NOLM_API CaseMapping to_lower(char32_t c);
// The upper case: ASCII by arithmetic, others from the uppercase table and
// its table of multi-character results (U+00DF becomes "SS").
NOLM_API CaseMapping to_upper(char32_t c);

}  // namespace conversions

}  // namespace nolm::core::unicode::unicode_data
