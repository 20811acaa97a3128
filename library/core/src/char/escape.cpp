#include "core/src/char/escape.h"

#include "core/src/unicode/printable.h"
#include "core/src/unicode/unicode_data.h"

namespace nolm::core::char_ {

fmt::Result EscapeIterInner::fmt(fmt::Formatter& f) const {
  if (is_char_itself()) {
    // Consuming the literal moves `start_` but leaves its bytes in `data_`, so without this check
    // a spent iterator would write the character again.
    if (len() == 0) return fmt::ok();
    usize n = 0;
    return f.write_char(decode_utf8_unchecked(data_, &n));
  }
  return f.write_str(as_str());
}

EscapeDebug escape_debug_ext(char32_t c, EscapeDebugExtArgs args) {
  switch (c) {
    case U'\0':
      return EscapeDebug(EscapeIterInner::backslash('0'));
    case U'\t':
      return EscapeDebug(EscapeIterInner::backslash('t'));
    case U'\n':
      return EscapeDebug(EscapeIterInner::backslash('n'));
    case U'\r':
      return EscapeDebug(EscapeIterInner::backslash('r'));
    case U'"':
      // A quote that is not to be escaped is returned as itself here, without reaching the table
      // lookups below.
      return EscapeDebug(args.escape_double_quote ? EscapeIterInner::backslash('"')
                                                  : EscapeIterInner::printable(c));
    case U'\'':
      return EscapeDebug(args.escape_single_quote ? EscapeIterInner::backslash('\'')
                                                  : EscapeIterInner::printable(c));
    case U'\\':
      return EscapeDebug(EscapeIterInner::backslash('\\'));
    default:
      break;
  }
  // Must come before the printable test, or an extender that counts as printable would be returned
  // unescaped.
  if (args.escape_grapheme_extended && unicode::unicode_data::grapheme_extend::lookup(c)) {
    return EscapeDebug(EscapeIterInner::unicode(c));
  }
  if (unicode::printable::is_printable(c)) return EscapeDebug(EscapeIterInner::printable(c));
  return EscapeDebug(EscapeIterInner::unicode(c));
}

EscapeDefault escape_default(char32_t c) {
  switch (c) {
    case U'\t':
      return EscapeDefault(EscapeIterInner::backslash('t'));
    case U'\r':
      return EscapeDefault(EscapeIterInner::backslash('r'));
    case U'\n':
      return EscapeDefault(EscapeIterInner::backslash('n'));
    case U'\'':
    case U'"':
    case U'\\':
      return EscapeDefault(EscapeIterInner::backslash(static_cast<u8>(c)));
    default:
      break;
  }
  if (c >= 0x20 && c <= 0x7E) return EscapeDefault(EscapeIterInner::printable(c));
  return EscapeDefault(EscapeIterInner::unicode(c));
}

}  // namespace nolm::core::char_
