#include "core/src/str/escape.h"

namespace nolm::core::str {

namespace {
// The first character of `s` escaped by `first`, and the text after it.
template <class It, class Esc>
It split_first(Str s, Esc (*first)(char32_t)) {
  if (s.is_empty()) return It(Esc(), s);
  usize n = 0;
  const char32_t c = char_::decode_utf8_unchecked(s.bytes(), &n);
  return It(first(c), s.slice_unchecked(n, s.len - n));
}
}  // namespace

EscapeDebug escape_debug(Str s) {
  return split_first<EscapeDebug>(s, &char_::escape_debug);
}
EscapeDefault escape_default(Str s) {
  return split_first<EscapeDefault>(s, &char_::escape_default);
}
EscapeUnicode escape_unicode(Str s) {
  return split_first<EscapeUnicode>(s, &char_::escape_unicode);
}

}  // namespace nolm::core::str
