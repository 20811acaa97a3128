/*
 * Both writers walk the bytes as UTF-8 chunks, each a valid run followed by an invalid sequence
 * that may be empty, so the text is never gathered in a buffer. Display with an alignment walks
 * them twice, once to count characters and once to write. Debug needs a single walk and does not
 * pad.
 */
#include "core/src/bstr.h"

#include "core/src/ascii/escape.h"
#include "core/src/char/escape.h"
#include "core/src/char/utf8.h"
#include "core/src/fmt/formatter.h"
#include "core/src/str/lossy.h"

namespace nolm::core::bstr {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

fmt::Result write_lossy(Slice<const u8> bytes, fmt::Formatter& f) {
  str::Utf8Chunks chunks(bytes);
  for (;;) {
    Option<str::Utf8Chunk> chunk = chunks.next();
    if (chunk.is_none()) return fmt::ok();
    NOLM_TRY(f.write_str(chunk->valid()));
    if (!chunk->invalid().is_empty()) NOLM_TRY(f.write_char(REPLACEMENT));
  }
}

}  // namespace

fmt::Result display_byte_str(ByteStr s, fmt::Formatter& f) {
  const fmt::Alignment align = f.align();
  if (align == fmt::Alignment::Unset) return write_lossy(s.bytes, f);

  // Characters of the lossy text: each valid run's characters, plus one per
  // replaced sequence.
  usize chars = 0;
  str::Utf8Chunks chunks(s.bytes);
  for (;;) {
    Option<str::Utf8Chunk> chunk = chunks.next();
    if (chunk.is_none()) break;
    chars += fmt::count_chars(chunk->valid());
    if (!chunk->invalid().is_empty()) ++chars;
  }
  const usize width = f.width().unwrap_or(0);
  // The comparison keeps the unsigned subtraction from wrapping when the text is wider than the
  // width. Bytes 61 FF under `{:>5}` count as 2 characters, so 3 fill characters go in front.
  const usize padding = width > chars ? width - chars : 0;
  const fmt::PaddingSplit split = fmt::split_padding(align, padding, fmt::Alignment::Left);
  NOLM_TRY(fmt::write_fill(f.writer(), f.fill(), split.pre));
  NOLM_TRY(write_lossy(s.bytes, f));
  return fmt::write_fill(f.writer(), f.fill(), split.post);
}

fmt::Result debug_byte_str(ByteStr s, fmt::Formatter& f) {
  static constexpr char HEX[] = "0123456789abcdef";
  NOLM_TRY(f.write_char('"'));
  str::Utf8Chunks chunks(s.bytes);
  for (;;) {
    Option<str::Utf8Chunk> chunk = chunks.next();
    if (chunk.is_none()) break;
    const Str valid = chunk->valid();
    const u8* b = valid.bytes();
    usize i = 0;
    while (i < valid.len) {
      usize n = 0;
      const char32_t c = char_::decode_utf8_unchecked(b + i, &n);
      // NUL is taken out first because the byte escape would write it as \x00.
      if (c == 0) {
        NOLM_TRY(f.write_str("\\0"));
      } else if (c < 0x80) {
        NOLM_TRY(f.write_str(ascii::escape_default(static_cast<u8>(c)).as_str()));
      } else {
        NOLM_TRY(f.write_str(char_::escape_debug_ext(c, char_::ESCAPE_ALL).as_str()));
      }
      // The decoder sets n to the character's length in bytes, which keeps i on a character
      // boundary, as unchecked decoding requires.
      i += n;
    }
    for (u8 byte : chunk->invalid()) {
      const char esc[4] = {'\\', 'x', HEX[byte >> 4], HEX[byte & 0xF]};
      NOLM_TRY(f.write_str(Str(esc, 4)));
    }
  }
  return f.write_char('"');
}

}  // namespace nolm::core::bstr
