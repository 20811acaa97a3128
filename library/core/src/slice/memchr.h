// Byte search: the position of the first (or last) byte equal to a target.
//
// `memchr_aligned` scans single bytes up to the first 8-byte-aligned
// address, then two aligned 64-bit words (16 bytes) per step while at least
// 16 bytes remain, then the rest byte by byte. A pair of words u, v is
// tested for a byte equal to the target `x` by XOR-ing each with `x`
// repeated in every byte; a byte of the result w is zero exactly when
//
//   ((0x0101010101010100 - w) | w) & 0x8080808080808080
//
// lacks that byte's high bit (exact up to the first zero byte; a hit only
// makes the pair be finished byte by byte). `memrchr` is the mirror image:
// the unaligned tail (whatever lies past a multiple of 16 bytes counted
// from the first aligned address) byte by byte from the end, then pairs of
// words from the back, then the head.
//
// `memchr` scans spans under 16 bytes byte by byte and hands longer ones
// to the C library's `memchr`; `memrchr` hands spans of 16 bytes or more to
// the C library's `memrchr` and scans shorter ones with `memrchr_aligned`.
// The C library's routines compare whole vectors per step and give the
// same answers. Used by the C-string constructors to find 0 bytes and
// by the character searches of core::str::pattern.
#pragma once

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::core::slice::memchr {

// Index of the first byte of `text` equal to `x`, or None.
NOLM_API Option<usize> memchr(u8 x, Slice<const u8> text);

// The word-at-a-time forward scan, meant for spans of 16 bytes or more
// (correct for any length).
NOLM_API Option<usize> memchr_aligned(u8 x, Slice<const u8> text);

// Index of the last byte of `text` equal to `x`, or None.
NOLM_API Option<usize> memrchr(u8 x, Slice<const u8> text);

// The word-at-a-time backward scan (correct for any length).
NOLM_API Option<usize> memrchr_aligned(u8 x, Slice<const u8> text);

// The plain byte-by-byte scans.
NOLM_API Option<usize> memchr_naive(u8 x, Slice<const u8> text);
NOLM_API Option<usize> memrchr_naive(u8 x, Slice<const u8> text);

}  // namespace nolm::core::slice::memchr
