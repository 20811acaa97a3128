#include "core/src/slice/memchr.h"

#include <string.h>

namespace nolm::core::slice::memchr {

namespace {

constexpr usize WORD_BYTES = sizeof(usize);
constexpr usize PAIR_BYTES = 2 * WORD_BYTES;
constexpr usize LO_USIZE = 0x0101010101010101;
constexpr usize HI_USIZE = 0x8080808080808080;

// True when some byte of `u` or `v` is zero (see the header).
constexpr bool pair_contains_zero_byte(usize u, usize v) {
  constexpr usize c = LO_USIZE << 8;  // 0x0101010101010100
  const usize zu = (c - u) | u;
  const usize zv = (c - v) | v;
  return (zu & zv & HI_USIZE) != HI_USIZE;
}

inline usize load_word(const u8* p) {
  usize w;
  __builtin_memcpy(&w, p, WORD_BYTES);
  return w;
}

// Bytes from `p` to the next multiple of 8 (0 when already aligned).
inline usize align_offset(const u8* p) {
  return (WORD_BYTES - (reinterpret_cast<usize>(p) & (WORD_BYTES - 1))) & (WORD_BYTES - 1);
}

}  // namespace

Option<usize> memchr_naive(u8 x, Slice<const u8> text) {
  for (usize i = 0; i < text.len; ++i)
    if (text.ptr[i] == x) return i;
  return None;
}

Option<usize> memrchr_naive(u8 x, Slice<const u8> text) {
  for (usize i = text.len; i > 0; --i)
    if (text.ptr[i - 1] == x) return i - 1;
  return None;
}

// Spans of 16 bytes or more go to the C library's vectorised searches,
// which give the same index: the first (last) byte equal to the target.
Option<usize> memchr(u8 x, Slice<const u8> text) {
  if (text.len < PAIR_BYTES) return memchr_naive(x, text);
  const void* hit = ::memchr(text.ptr, x, text.len);
  if (hit == nullptr) return None;
  return static_cast<usize>(static_cast<const u8*>(hit) - text.ptr);
}

Option<usize> memchr_aligned(u8 x, Slice<const u8> text) {
  const usize len = text.len;
  const u8* ptr = text.ptr;

  // Unaligned head, up to the first word boundary.
  usize offset = align_offset(ptr);
  if (offset > len) offset = len;
  for (usize i = 0; i < offset; ++i)
    if (ptr[i] == x) return i;

  // Aligned body, two words per step, while at least 16 bytes remain.
  const usize repeated_x = usize(x) * LO_USIZE;
  while (offset + PAIR_BYTES <= len) {
    const usize u = load_word(ptr + offset) ^ repeated_x;
    const usize v = load_word(ptr + offset + WORD_BYTES) ^ repeated_x;
    if (pair_contains_zero_byte(u, v)) break;
    offset += PAIR_BYTES;
  }

  // The pair with a match, or the tail.
  for (usize i = offset; i < len; ++i)
    if (ptr[i] == x) return i;
  return None;
}

Option<usize> memrchr(u8 x, Slice<const u8> text) {
  if (text.len >= PAIR_BYTES) {
    const void* hit = ::memrchr(text.ptr, x, text.len);
    if (hit == nullptr) return None;
    return static_cast<usize>(static_cast<const u8*>(hit) - text.ptr);
  }
  return memrchr_aligned(x, text);
}

Option<usize> memrchr_aligned(u8 x, Slice<const u8> text) {
  const usize len = text.len;
  const u8* ptr = text.ptr;

  // [0, prefix) is the unaligned head, [prefix, body_end) whole pairs of
  // aligned words, [body_end, len) the tail.
  usize prefix = align_offset(ptr);
  if (prefix > len) prefix = len;
  const usize body_end = len - (len - prefix) % PAIR_BYTES;

  for (usize i = len; i > body_end; --i)
    if (ptr[i - 1] == x) return i - 1;

  const usize repeated_x = usize(x) * LO_USIZE;
  usize offset = body_end;
  while (offset > prefix) {
    const usize u = load_word(ptr + offset - PAIR_BYTES) ^ repeated_x;
    const usize v = load_word(ptr + offset - WORD_BYTES) ^ repeated_x;
    if (pair_contains_zero_byte(u, v)) break;
    offset -= PAIR_BYTES;
  }

  for (usize i = offset; i > 0; --i)
    if (ptr[i - 1] == x) return i - 1;
  return None;
}

}  // namespace nolm::core::slice::memchr
