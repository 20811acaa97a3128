// The platform form of OS strings: plain bytes with no encoding promise.
//
// `Slice` is the borrowed span, `Buf` the owned vector behind `OsStr` and
// `OsString` (std/src/ffi/os_str.h). The text views live here:
//
//   display   the UTF-8 chunks of the bytes, each invalid sequence as
//             U+FFFD; only the final valid run is padded, so a valid string
//             pads like text ("{:>4}" of "ab" is "  ab") and an empty one
//             pads the empty text
//   debug     the lossy debug view: quoted, escaped like text, each invalid
//             byte as \xNN with upper-case digits
//
// Splitting an OS string is allowed only at a boundary that does not cut a
// UTF-8 character in two (`check_public_boundary`): index 0, the length,
// next to an ASCII byte, before bytes that begin valid UTF-8, or after 2-4
// bytes that are valid UTF-8. Anything else panics with
// "byte index {i} is not an OsStr boundary"; an index past the end panics
// with "mid > len".
#pragma once

#include <utility>

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::core::fmt {
class Formatter;
}

namespace nolm::std::sys::os_str::bytes {

using Bytes = core::slice::Slice<const u8>;

struct Buf;

struct Slice {
  Bytes inner;

  // Panics unless `index` is a boundary (see the top of this file).
  void check_public_boundary(usize index, const Location& loc = Location::caller()) const {
    if (index == 0 || index == inner.len) return;
    if (index < inner.len && (inner.ptr[index - 1] < 0x80 || inner.ptr[index] < 0x80)) return;
    check_public_boundary_slow(index, loc);
  }
  NOLM_API NOLM_COLD void check_public_boundary_slow(usize index, const Location& loc) const;

  NOLM_API Buf to_ascii_lowercase() const;
  NOLM_API Buf to_ascii_uppercase() const;
};

struct Buf {
  ::nolm::alloc::vec::Vec<u8> inner;

  Slice as_slice() const { return Slice{inner.as_slice()}; }

  // The text writer interface: appends the text's bytes.
  core::fmt::Result write_str(Str s) {
    inner.extend_from_slice(Bytes(s.bytes(), s.len));
    return core::fmt::ok();
  }
  NOLM_API core::fmt::Result write_char(char32_t c);
};

NOLM_API core::fmt::Result display_slice(Slice s, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_slice(Slice s, core::fmt::Formatter& f);

}  // namespace nolm::std::sys::os_str::bytes

namespace nolm::std::sys::os_str {
using bytes::Buf;
using bytes::Bytes;
using bytes::Slice;
}  // namespace nolm::std::sys::os_str

namespace nolm::core::fmt {
template <>
struct Display<std::sys::os_str::Slice> {
  static Result fmt(std::sys::os_str::Slice s, Formatter& f) {
    return std::sys::os_str::bytes::display_slice(s, f);
  }
};
template <>
struct Debug<std::sys::os_str::Slice> {
  static Result fmt(std::sys::os_str::Slice s, Formatter& f) {
    return std::sys::os_str::bytes::debug_slice(s, f);
  }
};
template <>
struct Display<std::sys::os_str::Buf> {
  static Result fmt(const std::sys::os_str::Buf& s, Formatter& f) {
    return std::sys::os_str::bytes::display_slice(s.as_slice(), f);
  }
};
template <>
struct Debug<std::sys::os_str::Buf> {
  static Result fmt(const std::sys::os_str::Buf& s, Formatter& f) {
    return std::sys::os_str::bytes::debug_slice(s.as_slice(), f);
  }
};
}  // namespace nolm::core::fmt
