#include "core/src/str/lossy.h"

#include "core/src/char/escape.h"
#include "core/src/fmt/formatter.h"
#include "core/src/str/converts.h"
#include "core/src/str/validations.h"

namespace nolm::core::str::lossy {

// The validator applies the same per-sequence rules and reports exactly
// the invalid part's length: error_len 1, 2 or 3 is the number of bytes up
// to the last acceptable one, and an input that ends inside a sequence
// (error_len absent) leaves the truncated rest, all of it acceptable so
// far, as the invalid part. So the valid run and the invalid part come
// from one pass of the fast validator.
Option<Utf8Chunk> Utf8Chunks::next() {
  if (source_.len == 0) return None;
  const Result<Unit, Utf8Error> r = validations::run_utf8_validation(source_);
  usize valid_len = source_.len, invalid_len = 0;
  if (r.is_err()) {
    const Utf8Error& e = r.error();
    valid_len = e.valid_up_to();
    invalid_len = e.error_len().is_some() ? *e.error_len() : source_.len - valid_len;
  }
  const Str valid = converts::from_utf8_unchecked(source_.slice_unchecked(0, valid_len));
  const Slice<const u8> invalid = source_.slice_unchecked(valid_len, valid_len + invalid_len);
  source_ = source_.slice_unchecked(valid_len + invalid_len, source_.len);
  return Utf8Chunk(valid, invalid);
}

namespace {

// Decodes the character at b[i] of valid text and its length.
inline char32_t decode_at(const u8* b, usize i, usize* len) {
  const u8* cur = b + i;
  const char32_t c = *validations::next_code_point(cur, cur + 4);
  *len = static_cast<usize>(cur - (b + i));
  return c;
}

}  // namespace

fmt::Result write_debug_escaped(Str s, fmt::Formatter& f) {
  const u8* b = s.bytes();
  usize stretch = 0;  // start of the pending unescaped run
  usize i = 0;
  while (i < s.len) {
    const u8 byte = b[i];
    if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    usize len;
    const char32_t c = decode_at(b, i, &len);
    const char_::EscapeDebug e = char_::escape_debug_ext(c, {true, false, true});
    if (!e.is_char_itself()) {
      if (i > stretch) NOLM_TRY(f.write_str(s.slice_unchecked(stretch, i - stretch)));
      NOLM_TRY(f.write_str(e.as_str()));
      stretch = i + len;
    }
    i += len;
  }
  if (s.len > stretch) NOLM_TRY(f.write_str(s.slice_unchecked(stretch, s.len - stretch)));
  return fmt::ok();
}

fmt::Result debug_lossy(Slice<const u8> bytes, fmt::Formatter& f) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  NOLM_TRY(f.write_char('"'));
  Utf8Chunks chunks(bytes);
  while (true) {
    Option<Utf8Chunk> chunk = chunks.next();
    if (chunk.is_none()) break;
    NOLM_TRY(write_debug_escaped(chunk->valid(), f));
    for (u8 b : chunk->invalid()) {
      const char esc[4] = {'\\', 'x', HEX[b >> 4], HEX[b & 0xF]};
      NOLM_TRY(f.write_str(Str(esc, 4)));
    }
  }
  return f.write_char('"');
}

}  // namespace nolm::core::str::lossy
