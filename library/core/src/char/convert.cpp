/*
 * Parses a one-character text and writes the Display and Debug forms of the conversion errors. The
 * Display forms go through `pad`, so they obey width and alignment; the Debug forms go through the
 * builder shorthands.
 */
#include "core/src/char/convert.h"

#include "core/src/char/utf8.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"

namespace nolm::core::char_ {

Result<char32_t, ParseCharError> from_str(Str s) {
  if (s.is_empty()) return Err(ParseCharError{CharErrorKind::EmptyString});
  usize len = 0;
  // Decodes the first character alone; a length short of the whole text means more follows. "ab"
  // decodes 'a' with length 1 against 2 bytes, so it fails, while a lone 'é' gives 2 against 2.
  const char32_t c = decode_utf8_unchecked(s.bytes(), &len);
  if (len != s.len) return Err(ParseCharError{CharErrorKind::TooManyChars});
  return Ok(c);
}

fmt::Result display_char_try_from_error(fmt::Formatter& f) {
  return f.pad("converted integer out of range for `char`");
}

fmt::Result debug_char_try_from_error(fmt::Formatter& f) {
  return f.debug_tuple_field1_finish("CharTryFromError", Unit{});
}

fmt::Result display_try_from_char_error(fmt::Formatter& f) {
  return f.pad("unicode code point out of range");
}

fmt::Result debug_try_from_char_error(fmt::Formatter& f) {
  return f.debug_tuple_field1_finish("TryFromCharError", Unit{});
}

fmt::Result display_parse_char_error(ParseCharError e, fmt::Formatter& f) {
  return f.pad(e.kind == CharErrorKind::EmptyString ? Str("cannot parse char from empty string")
                                                    : Str("too many characters in string"));
}

namespace {
// Takes an untyped pointer to match the function that `DebugRef` expects; `value` must point to a
// `CharErrorKind`.
fmt::Result debug_kind(const void* value, fmt::Formatter& f) {
  const CharErrorKind kind = *static_cast<const CharErrorKind*>(value);
  return f.write_str(kind == CharErrorKind::EmptyString ? Str("EmptyString") : Str("TooManyChars"));
}
}  // namespace

fmt::Result debug_parse_char_error(ParseCharError e, fmt::Formatter& f) {
  return f.debug_struct_field1_finish("ParseCharError", "kind",
                                      fmt::DebugRef(&e.kind, &debug_kind));
}

}  // namespace nolm::core::char_
