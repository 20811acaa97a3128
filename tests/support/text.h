// Converting the library's text and bytes to and from ::std::string, and
// printing them in test failure messages.
//
// `text` gives the characters of a `Str`, `String`, byte slice or byte
// vector; `bytes` and `mut_bytes` view a literal or a string as bytes;
// `display` and `debug` format any value with `{}` and `{:?}`. The printers
// let GoogleTest show `Str`, `String` and `Slice<u8>` values as quoted
// text instead of raw bytes.
#pragma once

#include <ostream>
#include <string>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "lang/prelude.h"

namespace nolm_test {

inline std::string text(nolm::Str s) {
  return std::string(s.ptr, s.len);
}
inline std::string text(const nolm::alloc::string::String& s) {
  return text(s.as_str());
}
inline std::string text(nolm::Slice<const nolm::u8> b) {
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}
inline std::string text(const nolm::alloc::vec::Vec<nolm::u8>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

// The bytes of a literal (they live for the whole program).
inline nolm::Slice<const nolm::u8> bytes(const char* s) {
  return nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(s), __builtin_strlen(s));
}
// The bytes of `s`, valid while `s` is.
inline nolm::Slice<const nolm::u8> bytes(const std::string& s) {
  return nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(s.data()), s.size());
}
inline nolm::Slice<nolm::u8> mut_bytes(std::string& s) {
  return nolm::Slice<nolm::u8>(reinterpret_cast<nolm::u8*>(s.data()), s.size());
}

template <class T>
std::string display(const T& value) {
  return text(NOLM_FORMAT("{}", value));
}
template <class T>
std::string debug(const T& value) {
  return text(NOLM_FORMAT("{:?}", value));
}

// `"text"`, with the bytes GoogleTest would escape shown as \xNN.
inline void print_quoted(const std::string& s, std::ostream* os) {
  static constexpr char HEX[] = "0123456789abcdef";
  *os << '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      *os << '\\' << c;
    } else if (c >= 0x20 && c < 0x7F) {
      *os << c;
    } else if (c >= 0x80) {
      *os << c;  // UTF-8 shows as written
    } else {
      *os << "\\x" << HEX[c >> 4] << HEX[c & 0xF];
    }
  }
  *os << '"';
}

}  // namespace nolm_test

// Found by argument-dependent lookup from GoogleTest's printers.
namespace nolm::core::str {
inline void PrintTo(Str s, ::std::ostream* os) {
  nolm_test::print_quoted(nolm_test::text(s), os);
}
}  // namespace nolm::core::str
namespace nolm::alloc::string {
inline void PrintTo(const String& s, ::std::ostream* os) {
  nolm_test::print_quoted(nolm_test::text(s), os);
}
}  // namespace nolm::alloc::string
namespace nolm::core::slice {
inline void PrintTo(Slice<const u8> b, ::std::ostream* os) {
  nolm_test::print_quoted(nolm_test::text(b), os);
}
inline void PrintTo(Slice<u8> b, ::std::ostream* os) {
  nolm_test::print_quoted(nolm_test::text(Slice<const u8>(b.ptr, b.len)), os);
}
}  // namespace nolm::core::slice
