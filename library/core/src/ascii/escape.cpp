#include "core/src/ascii/escape.h"

namespace nolm::core::ascii {

namespace {

// Per byte: the byte itself when it stands for itself (0x20-0x7E), else
// ESCAPED | letter for a backslash and that letter, or ESCAPED alone (no
// letter) for \xNN.
constexpr u8 ESCAPED = 0x80;
constexpr u8 HEX = ESCAPED;

struct EscapeTable {
  u8 entry[256];
};

constexpr EscapeTable make_table() {
  EscapeTable t{};
  for (usize b = 0; b < 256; ++b) t.entry[b] = (b >= 0x20 && b <= 0x7E) ? static_cast<u8>(b) : HEX;
  t.entry[static_cast<u8>('\t')] = ESCAPED | 't';
  t.entry[static_cast<u8>('\n')] = ESCAPED | 'n';
  t.entry[static_cast<u8>('\r')] = ESCAPED | 'r';
  t.entry[static_cast<u8>('"')] = ESCAPED | '"';
  t.entry[static_cast<u8>('\'')] = ESCAPED | '\'';
  t.entry[static_cast<u8>('\\')] = ESCAPED | '\\';
  return t;
}

constexpr EscapeTable ESCAPE_TABLE = make_table();

}  // namespace

EscapeDefault escape_default(u8 byte) {
  const u8 e = ESCAPE_TABLE.entry[byte];
  if (e == HEX) return EscapeDefault(char_::EscapeIterInner::hex_byte(byte));
  if (e & ESCAPED) return EscapeDefault(char_::EscapeIterInner::backslash(e & 0x7F));
  return EscapeDefault(char_::EscapeIterInner::ascii_byte(e));
}

}  // namespace nolm::core::ascii
