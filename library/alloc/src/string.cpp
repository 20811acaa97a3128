#include "alloc/src/string.h"

#include "core/src/panicking.h"

namespace nolm::alloc::string {

String String::with_capacity(usize capacity) {
  return String(Vec<u8>::with_capacity(capacity));
}

String String::from(Str s) {
  return String(Vec<u8>::from(s));
}

String String::from_chars(Slice<const char32_t> chars) {
  String s;
  s.reserve(chars.len);
  for (char32_t c : chars) s.push(c);
  return s;
}

void String::push_str(Str s) {
  vec_.extend_from_slice(Slice<const u8>(s.bytes(), s.len));
}

void String::push(char32_t c) {
  u8 buf[4];
  usize n = core::char_::encode_utf8_raw_unchecked(c, buf);
  if (n == 1) {
    vec_.push(buf[0]);
  } else {
    vec_.extend_from_slice(Slice<const u8>(buf, n));
  }
}

void String::truncate(usize new_len, const Location& loc) {
  if (new_len >= len()) return;
  if (!is_char_boundary(new_len))
    core::panicking::panic("assertion failed: is_char_boundary(new_len)", loc);
  vec_.truncate(new_len);
}

BoxedStr String::into_boxed_str() && {
  vec_.shrink_to_fit();
  usize len, capacity;
  u8* p = vec_.into_raw_parts(&len, &capacity);
  return BoxedStr::from_raw_parts(p, len);
}

}  // namespace nolm::alloc::string
