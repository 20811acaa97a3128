/*
 * Formats text, characters, booleans, unit and errors through the formatter it is given. Output
 * that honours width and precision goes through `f.pad`, while quoted or pieced-together output is
 * written directly. Byte input is validated as UTF-8 first, which decides between the text path
 * and the lossy one.
 */
#include "core/src/fmt/builtins.h"

#include "core/src/char/escape.h"
#include "core/src/char/scalar.h"
#include "core/src/char/utf8.h"
#include "core/src/str/lossy.h"
#include "core/src/str/validations.h"

namespace nolm::core::fmt {

Result display_str(Str s, Formatter& f) {
  return f.pad(s);
}

namespace {
// Bytes that may need an escape: controls, non-ASCII, '"' and '\\'.
inline bool needs_attention(u8 b) {
  // The upper bound is 0x7E, so DEL (0x7F) is caught too.
  return b < 0x20 || b > 0x7E || b == '"' || b == '\\';
}
}  // namespace

Result debug_str(Str s, Formatter& f) {
  NOLM_TRY(f.write_char('"'));
  const u8* b = s.bytes();
  usize stretch = 0;  // start of the pending unescaped run
  usize i = 0;
  while (i < s.len) {
    if (!needs_attention(b[i])) {
      ++i;
      continue;
    }
    usize len;
    // Unchecked decoding needs valid UTF-8 and `i` on a character boundary; advancing by the whole
    // `len` keeps it there.
    char32_t c = char_::decode_utf8_unchecked(b + i, &len);
    const char_::EscapeDebug e = char_::escape_debug_ext(c, {true, false, true});
    // For a"b the quote at index 1 flushes a, then its escape is written and `stretch` becomes 2,
    // leaving b for the final write.
    if (e.len() != 1) {
      if (i > stretch) NOLM_TRY(f.write_str(s.slice_unchecked(stretch, i - stretch)));
      NOLM_TRY(f.write_str(e.as_str()));
      stretch = i + len;
    }
    i += len;
  }
  if (s.len > stretch) NOLM_TRY(f.write_str(s.slice_unchecked(stretch, s.len - stretch)));
  return f.write_char('"');
}

Result display_bytes_lossy(Slice<const u8> bytes, Formatter& f) {
  const Str text(reinterpret_cast<const char*>(bytes.data()), bytes.len);
  if (str::validations::run_utf8_validation(bytes).is_ok()) return f.pad(text);
  for (str::Utf8Chunk chunk : str::Utf8Chunks(bytes)) {
    NOLM_TRY(f.write_str(chunk.valid()));
    // A chunk may have no invalid part, and then gets no replacement character.
    if (!chunk.invalid().is_empty()) NOLM_TRY(f.write_char(U'\uFFFD'));
  }
  return ok();
}

Result debug_bytes_lossy(Slice<const u8> bytes, Formatter& f) {
  if (str::validations::run_utf8_validation(bytes).is_ok())
    return debug_str(Str(reinterpret_cast<const char*>(bytes.data()), bytes.len), f);
  return str::lossy::debug_lossy(bytes, f);
}

Result display_char(char32_t c, Formatter& f) {
  char_::check_scalar_value(c);
  // With neither width nor precision there is nothing to pad or truncate, so the encoding step is
  // skipped.
  if (!(f.options().flags & (flags::HAS_WIDTH | flags::HAS_PRECISION))) return f.write_char(c);
  u8 buf[4];
  usize n = char_::encode_utf8_raw_unchecked(c, buf);
  return f.pad(Str(reinterpret_cast<const char*>(buf), n));
}

Result debug_char(char32_t c, Formatter& f) {
  NOLM_TRY(f.write_char('\''));
  NOLM_TRY(char_::escape_debug_ext(c, {true, true, false}).fmt(f));
  return f.write_char('\'');
}

Result display_bool(bool b, Formatter& f) {
  return f.pad(b ? Str("true") : Str("false"));
}

Result display_error(Formatter& f) {
  return f.pad("an error occurred when formatting an argument");
}

Result debug_error(Formatter& f) {
  return f.write_str("Error");
}

Result debug_unit(Formatter& f) {
  return f.pad("()");
}

}  // namespace nolm::core::fmt
