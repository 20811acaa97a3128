#include "core/src/str/validations.h"

#include "core/src/str/converts.h"

namespace nolm::core::str::validations {

namespace {

constexpr u64 NONASCII_MASK = 0x8080808080808080ull;

inline u64 load_word(const u8* aligned) {
  u64 w;
  __builtin_memcpy(&w, __builtin_assume_aligned(aligned, 8), 8);
  return w;
}

// The allowed second bytes of each first byte as [low, low + count); count
// 0 for bytes that never start a sequence of two or more.
struct SecondByteRange {
  u8 low;
  u8 count;
};
constexpr SecondByteRange second_byte_range(unsigned first) {
  if (first >= 0xC2 && first <= 0xDF) return {0x80, 0x40};
  if (first == 0xE0) return {0xA0, 0x20};
  if (first == 0xED) return {0x80, 0x20};
  if (first >= 0xE1 && first <= 0xEF) return {0x80, 0x40};
  if (first == 0xF0) return {0x90, 0x30};
  if (first >= 0xF1 && first <= 0xF3) return {0x80, 0x40};
  if (first == 0xF4) return {0x80, 0x10};
  return {0, 0};
}
struct SecondByteTable {
  SecondByteRange range[256];
  constexpr SecondByteTable() : range() {
    for (unsigned b = 0; b < 256; ++b) range[b] = second_byte_range(b);
  }
};
constexpr SecondByteTable SECOND_BYTE;

// For each width, the top two bits of the third and fourth bytes of a
// little-endian 32-bit load and the value they must have (10 for each
// continuation byte the width needs).
constexpr u32 LATER_BYTES_MASK[5] = {0, 0, 0, 0x00C00000, 0xC0C00000};
constexpr u32 LATER_BYTES_WANT[5] = {0, 0, 0, 0x00800000, 0x80800000};

// The multi-byte sequence starting at s[0] (first byte >= 0x80, at least
// four bytes readable) is well formed. Branch-free, so text that mixes
// sequence lengths at random costs no mispredicted jump on the length.
inline bool is_valid_sequence(const u8* s, u8 first, usize width) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  const SecondByteRange r = SECOND_BYTE.range[first];
  u32 word;
  __builtin_memcpy(&word, s, 4);
  const bool second_ok = static_cast<u8>(s[1] - r.low) < r.count;
  const bool later_ok = (word & LATER_BYTES_MASK[width]) == LATER_BYTES_WANT[width];
  return second_ok & later_ok;
}

// Checks the sequence at bytes[index] byte by byte, as the error needs:
// each check names the error length should the byte it reads be wrong,
// and running out of input is the incomplete form (no length). Returns the
// sequence's width when it is well formed.
inline Result<usize, Utf8Error> check_sequence(const u8* bytes, usize len, usize index) {
  const usize start = index;
  const u8 first = bytes[index];
#define NOLM_UTF8_ERR(n) return Err(Utf8Error(start, n))
#define NOLM_UTF8_NEXT(var)                \
  if (++index >= len) NOLM_UTF8_ERR(None); \
  const u8 var = bytes[index]
  switch (utf8_char_width(first)) {
    case 2: {
      NOLM_UTF8_NEXT(second);
      if (!is_continuation_byte(second)) NOLM_UTF8_ERR(u8(1));
      return Ok(usize(2));
    }
    case 3: {
      NOLM_UTF8_NEXT(second);
      bool ok;
      if (first == 0xE0)
        ok = second >= 0xA0 && second <= 0xBF;
      else if (first == 0xED)
        ok = second >= 0x80 && second <= 0x9F;
      else
        ok = is_continuation_byte(second);
      if (!ok) NOLM_UTF8_ERR(u8(1));
      NOLM_UTF8_NEXT(third);
      if (!is_continuation_byte(third)) NOLM_UTF8_ERR(u8(2));
      return Ok(usize(3));
    }
    case 4: {
      NOLM_UTF8_NEXT(second);
      bool ok;
      if (first == 0xF0)
        ok = second >= 0x90 && second <= 0xBF;
      else if (first == 0xF4)
        ok = second >= 0x80 && second <= 0x8F;
      else
        ok = is_continuation_byte(second);
      if (!ok) NOLM_UTF8_ERR(u8(1));
      NOLM_UTF8_NEXT(third);
      if (!is_continuation_byte(third)) NOLM_UTF8_ERR(u8(2));
      NOLM_UTF8_NEXT(fourth);
      if (!is_continuation_byte(fourth)) NOLM_UTF8_ERR(u8(3));
      return Ok(usize(4));
    }
    default:
      NOLM_UTF8_ERR(u8(1));
  }
#undef NOLM_UTF8_NEXT
#undef NOLM_UTF8_ERR
}

}  // namespace

Result<Unit, Utf8Error> run_utf8_validation(Slice<const u8> v) {
  const u8* const bytes = v.ptr;
  const usize len = v.len;
  usize index = 0;

  // The word loop reads the 16 bytes from `index` on, so it runs while
  // index < len - 15.
  constexpr usize ASCII_BLOCK_SIZE = 2 * sizeof(u64);
  const usize blocks_end = len >= ASCII_BLOCK_SIZE - 1 ? len - (ASCII_BLOCK_SIZE - 1) : 0;
  // Distance from the start to the next 8-byte-aligned address; `index` is
  // at a word boundary when (align - index) is a multiple of 8.
  const usize align = (-reinterpret_cast<uintptr_t>(bytes)) & (sizeof(u64) - 1);

  while (index < len) {
    const u8 first = bytes[index];
    if (first >= 0x80) {
      // Well-formed sequences away from the end pass the branch-free test;
      // anything else is checked byte by byte, which also finds the error.
      const usize width = utf8_char_width(first);
      if (NOLM_LIKELY(len - index >= 4) && is_valid_sequence(bytes + index, first, width)) {
        index += width;
        continue;
      }
      Result<usize, Utf8Error> r = check_sequence(bytes, len, index);
      if (r.is_err()) return Err(r.error());
      index += r.value();
    } else if (((align - index) & (sizeof(u64) - 1)) == 0) {
      // At a word boundary: skip ASCII two aligned words at a time, then
      // byte by byte up to the next non-ASCII byte.
      while (index < blocks_end) {
        const u64 w0 = load_word(bytes + index);
        const u64 w1 = load_word(bytes + index + sizeof(u64));
        if ((w0 | w1) & NONASCII_MASK) break;
        index += ASCII_BLOCK_SIZE;
      }
      while (index < len && bytes[index] < 0x80) ++index;
    } else {
      ++index;
    }
  }
  return Ok();
}

}  // namespace nolm::core::str::validations

namespace nolm::core::str::converts {

Result<Str, Utf8Error> from_utf8(Slice<const u8> v) {
  Result<Unit, Utf8Error> r = validations::run_utf8_validation(v);
  if (r.is_err()) return Err(r.error());
  return Ok(from_utf8_unchecked(v));
}

Result<StrMut, Utf8Error> from_utf8_mut(Slice<u8> v) {
  Result<Unit, Utf8Error> r = validations::run_utf8_validation(Slice<const u8>(v));
  if (r.is_err()) return Err(r.error());
  return Ok(from_utf8_unchecked_mut(v));
}

}  // namespace nolm::core::str::converts
