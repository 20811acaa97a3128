// The keyed hash against a plain block-by-block SipHash written from the
// algorithm's definition (which reproduces the published SipHash-2-4 test
// vector, so its rounds and padding are right), over every length and every
// way of splitting the input; and the hash traits of the library's types.
#include "core/src/hash/sip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/hash/hash.h"

namespace {

using nolm::u64;
using nolm::u8;
using nolm::usize;
using nolm::core::hash::SipHasher13;

u64 rotl(u64 x, int b) {
  return (x << b) | (x >> (64 - b));
}

// SipHash-c-d of `msg`, one whole padded message at a time.
u64 reference_sip(int c, int d, u64 k0, u64 k1, const std::vector<u8>& msg) {
  u64 v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull;
  u64 v2 = k0 ^ 0x6c7967656e657261ull, v3 = k1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  std::vector<u8> padded = msg;
  while (padded.size() % 8 != 7) padded.push_back(0);
  padded.push_back(u8(msg.size()));
  for (usize i = 0; i < padded.size(); i += 8) {
    u64 m = 0;
    for (int j = 0; j < 8; ++j) m |= u64(padded[i + j]) << (8 * j);
    v3 ^= m;
    for (int r = 0; r < c; ++r) round();
    v0 ^= m;
  }
  v2 ^= 0xff;
  for (int r = 0; r < d; ++r) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

const u64 K0 = 0x0706050403020100ull, K1 = 0x0f0e0d0c0b0a0908ull;

TEST(SipHash, ReferenceReproducesThePublishedVector) {
  std::vector<u8> msg;
  for (u8 i = 0; i < 15; ++i) msg.push_back(i);
  EXPECT_EQ(reference_sip(2, 4, K0, K1, msg), 0xa129ca6149be45e5ull);
}

TEST(SipHash, OneThreeMatchesTheReferenceForEveryLengthAndSplit) {
  std::mt19937_64 rng(3);
  for (usize len = 0; len < 70; ++len) {
    std::vector<u8> msg(len);
    for (u8& b : msg) b = u8(rng());
    const u64 want = reference_sip(1, 3, K0, K1, msg);
    SipHasher13 whole(K0, K1);
    whole.write(msg.data(), len);
    ASSERT_EQ(whole.finish(), want) << "length " << len;
    for (usize cut = 0; cut <= len; ++cut) {
      SipHasher13 split(K0, K1);
      split.write(msg.data(), cut);
      split.write(msg.data() + cut, len - cut);
      ASSERT_EQ(split.finish(), want) << "length " << len << " cut at " << cut;
    }
  }
}

TEST(SipHash, IntegerWritesAbsorbTheirLittleEndianBytes) {
  // A mix of widths at every offset within the pending block.
  std::mt19937_64 rng(4);
  for (int trial = 0; trial < 500; ++trial) {
    SipHasher13 h(K0, K1);
    std::vector<u8> bytes;
    const int n = int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const u64 v = rng();
      switch (rng() % 4) {
        case 0:
          h.write_u8(u8(v));
          bytes.push_back(u8(v));
          break;
        case 1:
          h.write_u16(nolm::u16(v));
          for (int j = 0; j < 2; ++j) bytes.push_back(u8(v >> (8 * j)));
          break;
        case 2:
          h.write_u32(nolm::u32(v));
          for (int j = 0; j < 4; ++j) bytes.push_back(u8(v >> (8 * j)));
          break;
        default:
          h.write_u64(v);
          for (int j = 0; j < 8; ++j) bytes.push_back(u8(v >> (8 * j)));
      }
    }
    ASSERT_EQ(h.finish(), reference_sip(1, 3, K0, K1, bytes)) << "trial " << trial;
  }
}

struct Keys {
  u64 k0, k1;
  SipHasher13 build_hasher() const { return {k0, k1}; }
};

TEST(HashTrait, EqualValuesHashEquallyAndStringFormsAgree) {
  using nolm::core::hash::hash_one;
  const Keys keys{1, 2};
  const nolm::String s = nolm::String::from("sixteen bytes..!");
  EXPECT_EQ(hash_one(keys, s), hash_one(keys, s.as_str()));
  EXPECT_EQ(hash_one(keys, s), hash_one(keys, nolm::String::from(s.as_str())));
  EXPECT_NE(hash_one(keys, s), hash_one(Keys{1, 3}, s));
  // The end mark keeps the parts of a pair apart.
  EXPECT_NE(hash_one(keys, std::pair(nolm::Str("ab"), nolm::Str("c"))),
            hash_one(keys, std::pair(nolm::Str("a"), nolm::Str("bc"))));
  nolm::Vec<u64> a = {1, 2, 3}, b = {1, 2, 3}, c = {1, 2};
  EXPECT_EQ(hash_one(keys, a), hash_one(keys, b));
  EXPECT_NE(hash_one(keys, a), hash_one(keys, c));
  EXPECT_NE(hash_one(keys, nolm::Option<u64>(0)), hash_one(keys, nolm::Option<u64>()));
  EXPECT_EQ(hash_one(keys, nolm::Option<u64>(7)), hash_one(keys, nolm::Option<u64>(7)));
  EXPECT_NE(hash_one(keys, u64(1)), hash_one(keys, u64(2)));
}

}  // namespace
