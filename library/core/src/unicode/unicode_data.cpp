#include "core/src/unicode/unicode_data.h"

namespace nolm::core::unicode::unicode_data {

namespace {

constexpr u32 CODE_POINT_MASK = 0x1FFFFF;  // low 21 bits of a run entry

// Skip search. RUNS[i] holds the code point where group i + 1 starts (low
// 21 bits; the last entry holds U+110000) and the index of group i's first
// run length in OFFSETS (high 11 bits). Inside a group the runs alternate
// outside/inside globally, so the parity of the run index reached is the
// answer. The group's last run is never read: the next group starts there.
template <usize R, usize O>
bool skip_search(char32_t c, const u32 (&runs)[R], const u8 (&offsets)[O]) {
  const u32 needle = static_cast<u32>(c);
  // First entry whose code point is greater than c.
  usize lo = 0;
  usize hi = R;
  while (lo < hi) {
    const usize mid = lo + (hi - lo) / 2;
    if ((runs[mid] & CODE_POINT_MASK) <= needle) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == R) return false;  // beyond U+10FFFF
  usize idx = runs[lo] >> 21;
  const usize end = lo + 1 < R ? runs[lo + 1] >> 21 : O;
  const u32 prefix = lo > 0 ? runs[lo - 1] & CODE_POINT_MASK : 0;
  const u32 total = needle - prefix;
  u32 running = 0;
  for (usize steps = end - idx - 1; steps > 0; --steps) {
    running += offsets[idx];
    if (running > total) break;
    ++idx;
  }
  return (idx & 1) != 0;
}

constexpr u64 rotate_left(u64 w, u32 n) {
  return n == 0 ? w : (w << n) | (w >> (64 - n));
}

// Bitset search: chunk map -> index chunk -> word -> bit.
template <usize N, usize I, usize K, usize M>
bool bitset_search(char32_t c, const u8 (&chunk_map)[N], const u8 (&index_chunks)[I][16],
                   const u64 (&canonical)[K], const u8 (&derived)[M][2]) {
  const u32 cp = static_cast<u32>(c);
  const usize chunk = cp / 1024;
  if (chunk >= N) return false;
  const u8 idx = index_chunks[chunk_map[chunk]][(cp / 64) % 16];
  u64 word;
  if (idx < K) {
    word = canonical[idx];
  } else {
    const u8* d = derived[idx - K];
    const u8 transform = d[1];
    word = canonical[d[0]];
    if (transform & 0x40) word = ~word;
    const u32 amount = transform & 63;
    word = (transform & 0x80) ? word >> amount : rotate_left(word, amount);
  }
  return ((word >> (cp % 64)) & 1) != 0;
}

// Binary search of a sorted (code point, mapping) table.
template <usize N>
const u32* find_mapping(char32_t c, const u32 (&table)[N][2]) {
  usize lo = 0;
  usize hi = N;
  while (lo < hi) {
    const usize mid = lo + (hi - lo) / 2;
    if (table[mid][0] == c) return table[mid];
    if (table[mid][0] < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

constexpr bool is_scalar_value(u32 v) {
  return v < 0xD800 || (v >= 0xE000 && v < 0x110000);
}

}  // namespace

bool alphabetic::lookup_slow(char32_t c) {
  return skip_search(c, RUNS, OFFSETS);
}
bool case_ignorable::lookup_slow(char32_t c) {
  return skip_search(c, RUNS, OFFSETS);
}
bool cased::lookup_slow(char32_t c) {
  return skip_search(c, RUNS, OFFSETS);
}
bool grapheme_extend::lookup_slow(char32_t c) {
  return skip_search(c, RUNS, OFFSETS);
}
bool n::lookup_slow(char32_t c) {
  return skip_search(c, RUNS, OFFSETS);
}

bool lowercase::lookup(char32_t c) {
  return bitset_search(c, CHUNK_MAP, INDEX_CHUNKS, CANONICAL_WORDS, DERIVED_WORDS);
}
bool uppercase::lookup(char32_t c) {
  return bitset_search(c, CHUNK_MAP, INDEX_CHUNKS, CANONICAL_WORDS, DERIVED_WORDS);
}

bool white_space::lookup(char32_t c) {
  switch (static_cast<u32>(c) >> 8) {
    case 0x00:
      return (WHITESPACE_MAP[c & 0xFF] & 1) != 0;
    case 0x16:
      return c == 0x1680;
    case 0x20:
      return (WHITESPACE_MAP[c & 0xFF] & 2) != 0;
    case 0x30:
      return c == 0x3000;
    default:
      return false;
  }
}

namespace conversions {

CaseMapping to_lower(char32_t c) {
  if (c < 0x80) return {{c - 'A' < 26 ? c + 0x20 : c, 0, 0}};
  const u32* entry = find_mapping(c, LOWERCASE_TABLE);
  if (entry == nullptr) return {{c, 0, 0}};
  if (is_scalar_value(entry[1])) return {{static_cast<char32_t>(entry[1]), 0, 0}};
  // The one multi-character lower case: U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE.
  return {{0x69, 0x307, 0}};
}

CaseMapping to_upper(char32_t c) {
  if (c < 0x80) return {{c - 'a' < 26 ? c - 0x20 : c, 0, 0}};
  const u32* entry = find_mapping(c, UPPERCASE_TABLE);
  if (entry == nullptr) return {{c, 0, 0}};
  if (is_scalar_value(entry[1])) return {{static_cast<char32_t>(entry[1]), 0, 0}};
  const u32* multi = UPPERCASE_TABLE_MULTI[entry[1] & MULTI_INDEX_MASK];
  return {{static_cast<char32_t>(multi[0]), static_cast<char32_t>(multi[1]),
           static_cast<char32_t>(multi[2])}};
}

}  // namespace conversions

}  // namespace nolm::core::unicode::unicode_data
