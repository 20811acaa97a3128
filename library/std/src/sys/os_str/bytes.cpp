/*
 * Holds the out-of-line parts of the OS string types: the slow boundary check, ASCII case mapping
 * and the text views. The inline check in the header settles the cheap cases and calls in here for
 * the rest.
 */
#include "std/src/sys/os_str/bytes.h"

#include "core/src/char/utf8.h"
#include "core/src/fmt/formatter.h"
#include "core/src/panicking.h"
#include "core/src/str/converts.h"
#include "core/src/str/lossy.h"
#include "lang/format_args.h"

namespace nolm::std::sys::os_str::bytes {

void Slice::check_public_boundary_slow(usize index, const Location& loc) const {
  if (index > inner.len) core::panicking::panic("mid > len", loc);
  // A character takes at most four bytes, so four bytes on either side
  // decide.
  const usize after_len = inner.len - index < 4 ? inner.len - index : 4;
  // A character starting at index is enough, even if later bytes are bad or cut off: C3 A9 E2 82
  // gives valid_up_to 2 and is accepted.
  auto after = core::str::from_utf8(Bytes(inner.ptr + index, after_len));
  if (after.is_ok() || after.error().valid_up_to() != 0) return;
  // Starts at 2 because the inline check has already accepted an ASCII byte before index. With E2
  // 82 AC before it, n = 2 fails and n = 3 succeeds.
  for (usize n = 2; n <= 4 && n <= index; ++n) {
    if (core::str::from_utf8(Bytes(inner.ptr + index - n, n)).is_ok()) return;
  }
  core::panicking::panic_fmt(NOLM_FORMAT_ARGS("byte index {} is not an OsStr boundary", index),
                             loc);
}

namespace {

Buf map_ascii(Bytes bytes, bool upper) {
  Buf out{::nolm::alloc::vec::Vec<u8>::from(bytes)};
  // Bytes from 0x80 up match neither range, so multi-byte characters stay intact.
  for (u8& b : out.inner) {
    if (upper && b >= 'a' && b <= 'z') b = static_cast<u8>(b - 32);
    if (!upper && b >= 'A' && b <= 'Z') b = static_cast<u8>(b + 32);
  }
  return out;
}

}  // namespace

Buf Slice::to_ascii_lowercase() const {
  return map_ascii(inner, false);
}

Buf Slice::to_ascii_uppercase() const {
  return map_ascii(inner, true);
}

core::fmt::Result Buf::write_char(char32_t c) {
  u8 buf[4];
  const usize n = core::char_::encode_utf8_raw_unchecked(c, buf);
  inner.extend_from_slice(Bytes(buf, n));
  return core::fmt::ok();
}

core::fmt::Result display_slice(Slice s, core::fmt::Formatter& f) {
  // Empty input yields no chunk, so without this line the field width would be ignored.
  if (s.inner.len == 0) return f.pad(Str());
  core::str::Utf8Chunks chunks(s.inner);
  for (;;) {
    Option<core::str::Utf8Chunk> chunk = chunks.next();
    if (chunk.is_none()) return core::fmt::ok();
    // Only the last chunk can lack an invalid part, so returning here loses nothing.
    if (chunk->invalid().is_empty()) return f.pad(chunk->valid());
    NOLM_TRY(f.write_str(chunk->valid()));
    NOLM_TRY(f.write_char(0xFFFD));
  }
}

core::fmt::Result debug_slice(Slice s, core::fmt::Formatter& f) {
  return core::str::lossy::debug_lossy(s.inner, f);
}

}  // namespace nolm::std::sys::os_str::bytes
