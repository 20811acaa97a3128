// The escape of one byte, as used for byte strings:
//
//   \t \n \r \" \' \\   for tab, line feed, carriage return, the quotes and
//                        the backslash
//   itself               for the other bytes 0x20-0x7E
//   \xNN                 for every other byte (two lower-case hex digits)
//
// `EscapeDefault` iterates the escape's bytes and writes them with Display
// (no padding). The choice per byte comes from a 256-entry table.
#pragma once

#include "core/src/iter/cursor.h"
#include "core/src/api.h"
#include "core/src/char/escape.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::ascii {

using option::None;
using option::Option;

class EscapeDefault {
 public:
  constexpr explicit EscapeDefault(char_::EscapeIterInner e) : inner_(e) {}

  Option<u8> next() {
    Option<char32_t> c = inner_.next();
    if (!c) return None;
    return static_cast<u8>(*c);
  }
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<EscapeDefault>(this); }
  ::nolm::core::iter::End end() const { return {}; }
  constexpr usize len() const { return inner_.len(); }
  // The escape text left.
  Str as_str() const { return inner_.as_str(); }
  fmt::Result fmt(fmt::Formatter& f) const { return f.write_str(as_str()); }

 private:
  char_::EscapeIterInner inner_;
};

NOLM_API EscapeDefault escape_default(u8 byte);

}  // namespace nolm::core::ascii

namespace nolm::core::fmt {
template <>
struct Display<ascii::EscapeDefault> {
  static Result fmt(const ascii::EscapeDefault& e, Formatter& f) { return e.fmt(f); }
};
}  // namespace nolm::core::fmt
