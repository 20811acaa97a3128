/*
 * Scans, decodes and formats WTF-8 text. Display and Debug of a string share one scheme:
 * `next_surrogate` finds the next cut, the text before it goes out through `stretch` as ordinary
 * UTF-8, and the surrogate gets its own replacement or escape. `EncodeWide` draws on
 * `Wtf8CodePoints`, holding back one unit whenever a code point needs two.
 */
#include "core/src/wtf8.h"

#include "core/src/char/utf8.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "core/src/panicking.h"
#include "core/src/str/converts.h"
#include "core/src/str/lossy.h"
#include "core/src/str/validations.h"
#include "lang/format_args.h"

namespace nolm::core::wtf8 {

// A surrogate is the only WTF-8 sequence that starts with ED and continues
// with a byte above 0x9F; scanning for that pair finds them all.
Option<Wtf8::Surrogate> Wtf8::next_surrogate(usize pos) const {
  const u8* b = bytes.ptr;
  const usize n = bytes.len;
  // `pos` must be the start of a sequence, since the lead byte alone decides the step; a
  // continuation byte here would be taken for a two-byte lead.
  while (pos < n) {
    const u8 lead = b[pos];
    if (lead < 0x80) {
      ++pos;
    } else if (lead < 0xE0) {
      pos += 2;
    } else if (lead == 0xED) {
      if (pos + 2 < n && b[pos + 1] >= 0xA0) {
        // ED A0 80 gives 0xD000 | 0x20 << 6 | 0 = 0xD800.
        const u16 value =
            static_cast<u16>(0xD000 | ((b[pos + 1] & 0x3F) << 6) | (b[pos + 2] & 0x3F));
        return Surrogate{pos, value};
      }
      // ED followed by 80-9F is an ordinary character, U+D000 to U+D7FF.
      pos += 3;
    } else if (lead < 0xF0) {
      pos += 3;
    } else {
      pos += 4;
    }
  }
  return None;
}

Result<Str, str::Utf8Error> Wtf8::as_str() const {
  return str::from_utf8(bytes);
}

void slice_error_fail(Wtf8 s, usize begin, usize end, const Location& loc) {
  if (begin > end) panicking::panic("assertion failed: begin <= end", loc);
  panicking::panic_fmt(
      NOLM_FORMAT_ARGS("index {} and/or {} in `{:?}` do not lie on character boundary", begin, end,
                       s),
      loc);
}

Option<CodePoint> Wtf8CodePoints::next() {
  if (cur_ == end_) return None;
  usize n = 0;
  // The bit layout of every WTF-8 sequence is UTF-8's, surrogates included.
  const char32_t c = char_::decode_utf8_unchecked(cur_, &n);
  cur_ += n;
  return CodePoint::from_u32_unchecked(static_cast<u32>(c));
}

Option<u16> EncodeWide::next() {
  // Zero can mean "none" because a trail unit is at least 0xDC00.
  if (extra_ != 0) {
    const u16 unit = extra_;
    extra_ = 0;
    return unit;
  }
  Option<CodePoint> cp = code_points_.next();
  if (cp.is_none()) return None;
  const u32 c = cp->to_u32();
  if (c < 0x10000) return static_cast<u16>(c);
  // U+1F600 leaves v = 0xF600: 0xD83D is returned now and 0xDE00 waits in `extra_`.
  const u32 v = c - 0x10000;
  extra_ = static_cast<u16>(0xDC00 | (v & 0x3FF));
  return static_cast<u16>(0xD800 | (v >> 10));
}

namespace {

// The range must hold no surrogate and be cut at sequence boundaries, because the bytes become a
// `Str` unchecked.
Str stretch(Wtf8 s, usize from, usize to) {
  return str::from_utf8_unchecked(s.bytes.slice_unchecked(from, to));
}

}  // namespace

fmt::Result display_wtf8(Wtf8 s, fmt::Formatter& f) {
  Option<Wtf8::Surrogate> sur = s.next_surrogate(0);
  if (sur.is_none()) return f.pad(stretch(s, 0, s.len()));
  usize pos = 0;
  while (sur.is_some()) {
    NOLM_TRY(f.write_str(stretch(s, pos, sur->pos)));
    NOLM_TRY(f.write_char(0xFFFD));
    // A surrogate always takes three bytes, so this lands on the next sequence.
    pos = sur->pos + 3;
    sur = s.next_surrogate(pos);
  }
  return f.write_str(stretch(s, pos, s.len()));
}

fmt::Result debug_wtf8(Wtf8 s, fmt::Formatter& f) {
  NOLM_TRY(f.write_char('"'));
  usize pos = 0;
  for (Option<Wtf8::Surrogate> sur = s.next_surrogate(0); sur.is_some();
       sur = s.next_surrogate(pos)) {
    NOLM_TRY(str::lossy::write_debug_escaped(stretch(s, pos, sur->pos), f));
    NOLM_TRY(f.write_fmt(NOLM_FORMAT_ARGS("\\u{{{:x}}}", sur->value)));
    pos = sur->pos + 3;
  }
  NOLM_TRY(str::lossy::write_debug_escaped(stretch(s, pos, s.len()), f));
  return f.write_char('"');
}

fmt::Result debug_code_point(CodePoint c, fmt::Formatter& f) {
  return f.write_fmt(NOLM_FORMAT_ARGS("U+{:04X}", c.to_u32()));
}

fmt::Result debug_code_points(const Wtf8CodePoints& it, fmt::Formatter& f) {
  fmt::DebugList list = f.debug_list();
  // Walking a copy leaves the caller's iterator where it was.
  Wtf8CodePoints rest = it;
  for (Option<CodePoint> c = rest.next(); c.is_some(); c = rest.next()) list.entry(*c);
  return list.finish();
}

fmt::Result debug_encode_wide(const EncodeWide& it, fmt::Formatter& f) {
  fmt::DebugList list = f.debug_list();
  // The copy also carries a pending trail unit, which is then listed first.
  EncodeWide rest = it;
  for (Option<u16> u = rest.next(); u.is_some(); u = rest.next()) list.entry(*u);
  return list.finish();
}

}  // namespace nolm::core::wtf8
