// `ByteStr`: a byte span looked at as text that may hold invalid UTF-8.
//
// Display writes the UTF-8 chunks of the bytes with one U+FFFD for each
// invalid sequence. Padding applies only when the placeholder names an
// alignment (`{:>8}`, `{:^8}`, ...): a bare width is ignored. The width is
// counted in characters of the lossy text (each U+FFFD counts one).
//
// Debug is a quoted literal of the bytes: NUL as \0, the other ASCII
// characters with the byte escape (\t \n \r \' \" \\ and \xNN for the
// remaining control bytes), other characters with the full character
// escape, and each invalid byte as \xNN with lower-case digits:
//
//   bytes 27 00 FF   ->   "\'\0\xff"
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::core::fmt {
class Formatter;
}

namespace nolm::core::bstr {

struct ByteStr {
  Slice<const u8> bytes;

  constexpr ByteStr() = default;
  constexpr explicit ByteStr(Slice<const u8> b) : bytes(b) {}
  explicit ByteStr(Str s) : bytes(s.bytes(), s.len) {}

  static ByteStr new_(Slice<const u8> b) { return ByteStr(b); }
  Slice<const u8> as_bytes() const { return bytes; }
  usize len() const { return bytes.len; }
  bool is_empty() const { return bytes.len == 0; }

  friend bool operator==(ByteStr a, ByteStr b) {
    return a.bytes.len == b.bytes.len &&
           (a.bytes.len == 0 || __builtin_memcmp(a.bytes.ptr, b.bytes.ptr, a.bytes.len) == 0);
  }
};

NOLM_API fmt::Result display_byte_str(ByteStr s, fmt::Formatter& f);
NOLM_API fmt::Result debug_byte_str(ByteStr s, fmt::Formatter& f);

}  // namespace nolm::core::bstr

template <>
struct nolm::core::fmt::Display<nolm::core::bstr::ByteStr> {
  static Result fmt(nolm::core::bstr::ByteStr s, Formatter& f) {
    return nolm::core::bstr::display_byte_str(s, f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::bstr::ByteStr> {
  static Result fmt(nolm::core::bstr::ByteStr s, Formatter& f) {
    return nolm::core::bstr::debug_byte_str(s, f);
  }
};

namespace nolm {
using core::bstr::ByteStr;
}
