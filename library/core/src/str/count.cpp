#include "core/src/str/count.h"

namespace nolm::core::str::count {

namespace {

constexpr usize USIZE_SIZE = sizeof(usize);
constexpr usize UNROLL_INNER = 4;
// 192 words per chunk: each byte lane of the accumulator gains at most 1
// per word, so it stays below 256.
constexpr usize CHUNK_SIZE = 192;

constexpr u64 LSB = 0x0101010101010101ull;

// A 1 in the low bit of each byte lane holding a non-continuation byte.
inline u64 contains_non_continuation_byte(u64 w) {
  return ((~w >> 7) | (w >> 6)) & LSB;
}

// The sum of the eight byte lanes of `values`.
inline usize sum_bytes_in_usize(u64 values) {
  constexpr u64 SKIP_BYTES = 0x00FF00FF00FF00FFull;
  constexpr u64 ONE_PER_LANE16 = 0x0001000100010001ull;
  const u64 pair_sum = (values & SKIP_BYTES) + ((values >> 8) & SKIP_BYTES);
  return static_cast<usize>((pair_sum * ONE_PER_LANE16) >> 48);
}

inline u64 load_word(const u64* aligned) {
  u64 w;
  __builtin_memcpy(&w, __builtin_assume_aligned(aligned, 8), 8);
  return w;
}

inline usize count_bytes(const u8* b, usize n) {
  usize count = 0;
  for (usize i = 0; i < n; ++i) count += static_cast<i8>(b[i]) >= -0x40;
  return count;
}

}  // namespace

usize char_count_general_case(Str s) {
  return count_bytes(s.bytes(), s.len);
}

usize do_count_chars(Str s) {
  const u8* const bytes = s.bytes();
  const usize len = s.len;

  // Unaligned head, body of whole aligned words, tail.
  usize head_len = (-reinterpret_cast<uintptr_t>(bytes)) & (USIZE_SIZE - 1);
  if (head_len > len) head_len = len;
  usize body_len = (len - head_len) / USIZE_SIZE;
  const usize tail_len = len - head_len - body_len * USIZE_SIZE;
  if (body_len == 0 || head_len > USIZE_SIZE || tail_len > USIZE_SIZE)
    return char_count_general_case(s);

  usize total = count_bytes(bytes, head_len) + count_bytes(bytes + len - tail_len, tail_len);

  const u64* body = reinterpret_cast<const u64*>(bytes + head_len);
  while (body_len != 0) {
    const usize chunk_len = body_len < CHUNK_SIZE ? body_len : CHUNK_SIZE;
    const u64* chunk = body;
    body += chunk_len;
    body_len -= chunk_len;

    const usize unrolled = chunk_len / UNROLL_INNER * UNROLL_INNER;
    u64 counts = 0;
    for (usize i = 0; i < unrolled; i += UNROLL_INNER) {
      counts += contains_non_continuation_byte(load_word(chunk + i));
      counts += contains_non_continuation_byte(load_word(chunk + i + 1));
      counts += contains_non_continuation_byte(load_word(chunk + i + 2));
      counts += contains_non_continuation_byte(load_word(chunk + i + 3));
    }
    total += sum_bytes_in_usize(counts);

    // A group of fewer than four words can only end the last chunk.
    if (chunk_len != unrolled) {
      counts = 0;
      for (usize i = unrolled; i < chunk_len; ++i)
        counts += contains_non_continuation_byte(load_word(chunk + i));
      total += sum_bytes_in_usize(counts);
      break;
    }
  }
  return total;
}

}  // namespace nolm::core::str::count
