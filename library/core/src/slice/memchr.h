// Byte search: the position of the first byte equal to a target.
//
// Short inputs (under 16 bytes) are scanned byte by byte. Longer ones are
// scanned byte by byte up to the first 8-byte-aligned address, then two
// aligned 64-bit words at a time with the classic "has a zero byte" test
//
//   (w - 0x0101010101010101) & ~w & 0x8080808080808080 != 0
//
// applied to each word XOR the target repeated in every byte; the pair that
// holds a match (and whatever is left at the end) is finished byte by byte.
// Used by the C-string constructors to find 0 bytes.
#pragma once

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::core::slice::memchr {

// Index of the first byte of `text` equal to `x`, or None.
NOLM_API Option<usize> memchr(u8 x, Slice<const u8> text);

// The plain byte-by-byte scan.
NOLM_API Option<usize> memchr_naive(u8 x, Slice<const u8> text);

}  // namespace nolm::core::slice::memchr
