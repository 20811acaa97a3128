#include "core/src/char/escape.h"

#include "core/src/unicode/unicode_data.h"

namespace nolm::core::char_ {

namespace {

EscapeDebug backslash(char c) {
  EscapeDebug e{};
  e.buf[0] = '\\';
  e.buf[1] = static_cast<u8>(c);
  e.len = 2;
  return e;
}

// "\u{" + lower-case hexadecimal without leading zeros + "}".
EscapeDebug unicode_escape(char32_t c) {
  EscapeDebug e{};
  const char* hex = "0123456789abcdef";
  int digits = 1;
  while (digits < 6 && (static_cast<u32>(c) >> (4 * digits)) != 0) ++digits;
  usize n = 0;
  e.buf[n++] = '\\';
  e.buf[n++] = 'u';
  e.buf[n++] = '{';
  for (int d = digits - 1; d >= 0; --d) e.buf[n++] = hex[(c >> (4 * d)) & 0xF];
  e.buf[n++] = '}';
  e.len = static_cast<u8>(n);
  return e;
}

EscapeDebug itself(char32_t c) {
  EscapeDebug e{};
  e.len = static_cast<u8>(encode_utf8_raw_unchecked(c, e.buf));
  e.is_char_itself = true;
  return e;
}

}  // namespace

EscapeDebug escape_debug_ext(char32_t c, EscapeDebugExtArgs args) {
  switch (c) {
    case 0:
      return backslash('0');
    case '\t':
      return backslash('t');
    case '\n':
      return backslash('n');
    case '\r':
      return backslash('r');
    case '"':
      return args.escape_double_quote ? backslash('"') : itself(c);
    case '\'':
      return args.escape_single_quote ? backslash('\'') : itself(c);
    case '\\':
      return backslash('\\');
    default:
      break;
  }
  if (args.escape_grapheme_extended && c >= 0x300 &&
      unicode::unicode_data::grapheme_extend::lookup(c))
    return unicode_escape(c);
  if (unicode::printable::is_printable(c)) return itself(c);
  return unicode_escape(c);
}

}  // namespace nolm::core::char_
