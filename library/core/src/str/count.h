// Counting the characters of a text: the number of bytes that are not
// continuation bytes (10xxxxxx), which for valid UTF-8 is the number of
// scalar values. Nothing is decoded.
//
// `do_count_chars` works on aligned 8-byte words. For each word w,
//
//   ((~w >> 7) | (w >> 6)) & 0x0101010101010101
//
// has a 1 in the low bit of every byte lane whose byte is not 10xxxxxx.
// These are summed lane-wise into one accumulator word; a lane gains at
// most 1 per word, so chunks of at most 192 words keep every lane below
// 256. After each chunk the eight lanes are added up horizontally.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::str::count {

// Texts below this length are counted byte by byte.
inline constexpr usize WORD_LOOP_THRESHOLD = 32;

// Counts a text of 32 bytes or more a word at a time (shorter texts are
// counted correctly too, by the byte loop).
NOLM_API usize do_count_chars(Str s);
// Counts any text byte by byte.
NOLM_API usize char_count_general_case(Str s);

// The number of characters of `s`, by whichever of the two fits its length.
inline usize count_chars(Str s) {
  if (s.len < WORD_LOOP_THRESHOLD) return char_count_general_case(s);
  return do_count_chars(s);
}

}  // namespace nolm::core::str::count
