#include "core/src/slice/memchr.h"

namespace nolm::core::slice::memchr {

namespace {

constexpr usize WORD_BYTES = sizeof(usize);
constexpr usize LO_USIZE = 0x0101010101010101;
constexpr usize HI_USIZE = 0x8080808080808080;

// True when some byte of `x` is zero. Exact for the first zero byte; bytes
// after it may be reported spuriously, which does not matter here because a
// hit is only a signal to rescan the pair bytewise.
constexpr bool contains_zero_byte(usize x) {
  return ((x - LO_USIZE) & ~x & HI_USIZE) != 0;
}

inline usize load_word(const u8* p) {
  usize w;
  __builtin_memcpy(&w, p, WORD_BYTES);
  return w;
}

}  // namespace

Option<usize> memchr_naive(u8 x, Slice<const u8> text) {
  for (usize i = 0; i < text.len; ++i)
    if (text.ptr[i] == x) return i;
  return None;
}

Option<usize> memchr(u8 x, Slice<const u8> text) {
  const usize len = text.len;
  const u8* ptr = text.ptr;
  if (len < 2 * WORD_BYTES) return memchr_naive(x, text);

  // Unaligned head, up to the first word boundary.
  usize offset =
      (WORD_BYTES - (reinterpret_cast<usize>(ptr) & (WORD_BYTES - 1))) & (WORD_BYTES - 1);
  if (offset > 0) {
    if (Option<usize> i = memchr_naive(x, Slice<const u8>(ptr, offset)); i.is_some()) return i;
  }

  // Aligned body, two words per step, while at least 16 bytes remain.
  const usize repeated_x = usize(x) * LO_USIZE;
  while (offset + 2 * WORD_BYTES <= len) {
    usize u = load_word(ptr + offset);
    usize v = load_word(ptr + offset + WORD_BYTES);
    if (contains_zero_byte(u ^ repeated_x) || contains_zero_byte(v ^ repeated_x)) break;
    offset += 2 * WORD_BYTES;
  }

  // The pair with a match, or the tail.
  Option<usize> i = memchr_naive(x, Slice<const u8>(ptr + offset, len - offset));
  if (i.is_some()) return *i + offset;
  return None;
}

}  // namespace nolm::core::slice::memchr
