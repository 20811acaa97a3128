// The word-at-a-time byte search against a plain scan, over lengths and
// alignments around the 16-byte threshold and the word boundaries.
#include "core/src/slice/memchr.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using nolm::Option;
using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::core::slice::memchr::memchr;

Option<usize> naive(u8 x, const u8* p, usize n) {
  for (usize i = 0; i < n; ++i)
    if (p[i] == x) return i;
  return nolm::None;
}

TEST(Memchr, FindsTheFirstMatchAtEveryPositionOffsetAndLength) {
  // Every (offset, length) up to 48 with a single target at every place:
  // covers the bytewise head, both words of a pair, and the tail.
  alignas(16) u8 buf[80];
  for (usize offset = 0; offset < 16; ++offset) {
    for (usize len = 0; len <= 48; ++len) {
      for (usize pos = 0; pos <= len; ++pos) {  // pos == len: absent
        for (usize i = 0; i < sizeof buf; ++i) buf[i] = 0x55;
        if (pos < len) buf[offset + pos] = 0;
        buf[offset + len] = 0;  // just past the end: must not be found
        Option<usize> got = memchr(0, Slice<const u8>(buf + offset, len));
        if (pos < len) {
          ASSERT_TRUE(got.is_some()) << offset << " " << len << " " << pos;
          EXPECT_EQ(*got, pos) << offset << " " << len;
        } else {
          EXPECT_TRUE(got.is_none()) << offset << " " << len;
        }
      }
    }
  }
}

TEST(Memchr, AgreesWithAPlainScanOnRandomBuffers) {
  std::mt19937_64 rng(12345);
  std::vector<u8> buf(4096 + 16);
  for (int round = 0; round < 3000; ++round) {
    usize len = rng() % 600;
    usize offset = rng() % 16;
    // A small alphabet makes matches, and near-misses such as 0x80 or the
    // target plus one, frequent.
    const u8 alphabet[] = {0, 1, 0x7F, 0x80, 0xFF, 0x2A, 0x2B};
    usize density = 1 + rng() % 200;
    for (usize i = 0; i < len + 16; ++i)
      buf[i] = rng() % density == 0 ? alphabet[rng() % 7] : static_cast<u8>(0x40 + rng() % 16);
    for (u8 target : {u8(0), u8(0x2A), u8(0x80), u8(0xFF)}) {
      const u8* p = buf.data() + offset;
      Option<usize> expected = naive(target, p, len);
      Option<usize> got = memchr(target, Slice<const u8>(p, len));
      ASSERT_EQ(got.is_some(), expected.is_some()) << round << " target " << int(target);
      if (expected.is_some()) ASSERT_EQ(*got, *expected) << round << " target " << int(target);
    }
  }
}

TEST(Memchr, HighBytesDoNotLookLikeMatches) {
  // Bytes with the top bit set are the classic false positive of a careless
  // zero-byte test; none of them is the target here.
  std::vector<u8> buf(64, 0x80);
  for (usize i = 0; i < buf.size(); ++i) buf[i] = static_cast<u8>(0x80 | i);
  EXPECT_TRUE(memchr(0, Slice<const u8>(buf.data(), buf.size())).is_none());
  EXPECT_TRUE(memchr(0x7F, Slice<const u8>(buf.data(), buf.size())).is_none());
  buf[50] = 0x7F;
  EXPECT_EQ(*memchr(0x7F, Slice<const u8>(buf.data(), buf.size())), 50u);
}

}  // namespace
