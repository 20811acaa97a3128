// The word-at-a-time scans from either end (`memchr_aligned`,
// `memrchr_aligned`) and the entry points that hand long spans to the C
// library (`memchr`, `memrchr`) against a plain scan, at every alignment and length around the
// 16-byte pairs, with filler bytes chosen to stress the zero-byte test.
#include <gtest/gtest.h>

#include <random>

#include "core/src/slice/memchr.h"

namespace {

using nolm::Option;
using nolm::Slice;
using nolm::u8;
using nolm::usize;
namespace mc = nolm::core::slice::memchr;

// Bytes that differ from `x` in ways that confuse sloppy zero-byte tests:
// one bit off, the high bit flipped, a neighbour, and the extremes.
u8 filler(u8 x, unsigned k) {
  const u8 options[] = {u8(x ^ 1), u8(x ^ 0x80), u8(x + 1), u8(x - 1), 0xFF, 0x00, 0x80, 0x7F};
  u8 b = options[k % 8];
  return b == x ? u8(x ^ 0x40) : b;
}

TEST(Memrchr, FirstAndLastMatchAgreeWithAPlainScanAtEveryOffsetAndLength) {
  alignas(16) u8 buf[96];
  std::mt19937 rng(7);
  const u8 targets[] = {0x00, 0x01, 0x7F, 0x80, 0xA9, 0xFF};
  for (u8 x : targets) {
    for (usize offset = 0; offset < 16; ++offset) {
      for (usize len = 0; len <= 56; ++len) {
        // Zero, one or two targets at random places; the bytes just outside
        // the span hold the target too and must not be reported.
        for (int trial = 0; trial < 6; ++trial) {
          for (usize i = 0; i < sizeof buf; ++i) buf[i] = filler(x, rng());
          if (offset > 0) buf[offset - 1] = x;
          buf[offset + len] = x;
          const int count = trial % 3;
          for (int c = 0; c < count && len > 0; ++c) buf[offset + rng() % len] = x;
          const Slice<const u8> text(buf + offset, len);
          ASSERT_EQ(mc::memrchr(x, text), mc::memrchr_naive(x, text))
              << int(x) << " " << offset << " " << len;
          ASSERT_EQ(mc::memchr_aligned(x, text), mc::memchr_naive(x, text))
              << int(x) << " " << offset << " " << len;
          ASSERT_EQ(mc::memrchr_aligned(x, text), mc::memrchr_naive(x, text))
              << int(x) << " " << offset << " " << len;
          ASSERT_EQ(mc::memchr(x, text), mc::memchr_naive(x, text));
        }
      }
    }
  }
}

TEST(Memrchr, FindsTheLastOfManyAndNothingInEmptyText) {
  const u8 text[] = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b',
                     'a', 'b', 'a', 'b', 'a', 'b', 'c', 'a', 'b', 'a', 'b', 'a', 'b', 'a',
                     'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'};
  EXPECT_EQ(mc::memrchr('b', Slice<const u8>(text)), Option<usize>(38));
  EXPECT_EQ(mc::memrchr('c', Slice<const u8>(text)), Option<usize>(20));
  EXPECT_EQ(mc::memchr_aligned('c', Slice<const u8>(text)), Option<usize>(20));
  EXPECT_TRUE(mc::memrchr('a', Slice<const u8>(text, 0)).is_none());
  EXPECT_TRUE(mc::memchr_aligned('a', Slice<const u8>(text, 0)).is_none());
}

}  // namespace
