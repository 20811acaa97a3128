#include "core/src/unicode/unicode_data.h"

namespace nolm::core::unicode {

namespace {
struct Range {
  char32_t lo, hi;  // inclusive
};

// Combining-mark blocks whose characters extend the preceding grapheme.
constexpr Range GRAPHEME_EXTEND[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200C}, {0x20D0, 0x20F0}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

constexpr bool in(const Range* r, usize n, char32_t c) {
  for (usize i = 0; i < n; ++i)
    if (c >= r[i].lo && c <= r[i].hi) return true;
  return false;
}
}  // namespace

bool printable::is_printable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c < 0xA0 || c == 0xAD) return false;                       // C1 controls, soft hyphen
  if (c >= 0xD800 && c <= 0xDFFF) return false;                  // surrogates
  if (c == 0x2028 || c == 0x2029) return false;                  // line and paragraph separators
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)) return false;  // format
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;        // nonchars
  if (c >= 0xE000 && c <= 0xF8FF) return false;                  // private use
  return c <= 0x10FFFF;
}

bool unicode_data::grapheme_extend::lookup(char32_t c) {
  return in(GRAPHEME_EXTEND, sizeof(GRAPHEME_EXTEND) / sizeof(Range), c);
}

}  // namespace nolm::core::unicode
