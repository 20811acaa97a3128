// The keyed hash against a plain block-by-block SipHash written from the
// algorithm's definition (which reproduces the published SipHash-2-4 test
// vector, so its rounds and padding are right), over every length and every
// way of splitting the input; the one-shot forms a map uses for a single
// integer or string key against the streaming hasher and the reference; and
// the hash traits of the library's types.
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

// The same keyed hash through the plain hasher interface only (`write` and
// `finish`): `hash_one` with it takes the general path, feeding the value's
// bytes through the stream.
struct StreamOnly {
  SipHasher13 h;
  void write(const u8* p, usize n) { h.write(p, n); }
  u64 finish() const { return h.finish(); }
};
struct StreamOnlyKeys {
  u64 k0, k1;
  StreamOnly build_hasher() const { return {SipHasher13(k0, k1)}; }
};

template <class T>
std::vector<u8> le_bytes(T v) {
  std::vector<u8> out(sizeof(T));
  std::memcpy(out.data(), &v, sizeof(T));
  return out;
}

enum class Colour : nolm::u16 { Red = 1, Blue = 0x1234 };

// One integer of every width, signed and unsigned, and the types hashed as
// integers, with random keys: the one-shot form, the general stream and the
// reference over the value's little-endian bytes agree.
TEST(SipHashOneShot, IntegerKeysHashLikeTheStreamAndTheReference) {
  std::mt19937_64 rng(11);
  auto check = [&](auto v, u64 k0, u64 k1) {
    using T = decltype(v);
    const u64 fast = nolm::core::hash::hash_one(Keys{k0, k1}, v);
    ASSERT_EQ(fast, nolm::core::hash::hash_one(StreamOnlyKeys{k0, k1}, v)) << sizeof(T);
    std::vector<u8> bytes;
    if constexpr (std::is_pointer_v<T>) {
      bytes = le_bytes(reinterpret_cast<usize>(v));
    } else {
      bytes = le_bytes(v);
    }
    ASSERT_EQ(fast, reference_sip(1, 3, k0, k1, bytes)) << sizeof(T);
  };
  for (int trial = 0; trial < 4000; ++trial) {
    const u64 k0 = rng(), k1 = rng(), v = rng();
    check(u8(v), k0, k1);
    check(nolm::u16(v), k0, k1);
    check(nolm::u32(v), k0, k1);
    check(u64(v), k0, k1);
    check(nolm::i8(v), k0, k1);
    check(nolm::i16(v), k0, k1);
    check(nolm::i32(v), k0, k1);
    check(nolm::i64(v), k0, k1);
    check(usize(v), k0, k1);
    check(bool(v & 1), k0, k1);
    check(char32_t(v), k0, k1);
    check(reinterpret_cast<const int*>(v), k0, k1);
    check((v & 1) ? Colour::Red : Colour::Blue, k0, k1);
  }
}

// Byte strings of every length 0..64 (and random lengths up to 300), with
// random bytes and random keys, at every alignment of the text: the one-shot
// form agrees with the stream and with the reference over the bytes and the
// end mark; every string type takes the same path.
TEST(SipHashOneShot, StringKeysHashLikeTheStreamAndTheReference) {
  std::mt19937_64 rng(12);
  std::vector<u8> buf(400);
  auto check = [&](usize len, usize offset) {
    for (u8& b : buf) b = u8(rng());
    const u64 k0 = rng(), k1 = rng();
    const nolm::Str s(reinterpret_cast<const char*>(buf.data() + offset), len);
    const u64 fast = nolm::core::hash::hash_one(Keys{k0, k1}, s);
    ASSERT_EQ(fast, nolm::core::hash::hash_one(StreamOnlyKeys{k0, k1}, s))
        << "length " << len << " offset " << offset;
    std::vector<u8> bytes(buf.begin() + offset, buf.begin() + offset + len);
    bytes.push_back(0xff);
    ASSERT_EQ(fast, reference_sip(1, 3, k0, k1, bytes)) << "length " << len;
  };
  for (usize len = 0; len <= 64; ++len)
    for (usize offset = 0; offset < 8; ++offset)
      for (int trial = 0; trial < 20; ++trial) check(len, offset);
  for (int trial = 0; trial < 2000; ++trial) check(rng() % 300, rng() % 16);

  for (usize len = 0; len <= 40; ++len) {
    std::string text;
    for (usize i = 0; i < len; ++i) text.push_back(char('a' + rng() % 26));
    const nolm::Str s(text.data(), text.size());
    const Keys keys{rng(), rng()};
    const u64 want = nolm::core::hash::hash_one(StreamOnlyKeys{keys.k0, keys.k1}, s);
    EXPECT_EQ(nolm::core::hash::hash_one(keys, s), want);
    EXPECT_EQ(nolm::core::hash::hash_one(keys, nolm::String::from(s)), want);
    EXPECT_EQ(nolm::core::hash::hash_one(keys, nolm::String::from(s).into_boxed_str()), want);
    EXPECT_EQ(nolm::core::hash::hash_one(keys, nolm::CowStr::borrowed(s)), want);
  }
}

// The one-shot forms continue whatever the hasher already absorbed: after a
// random prefix of mixed writes (pending bytes or none), each equals the
// write followed by `finish()`, and the hasher itself is left unchanged.
TEST(SipHashOneShot, AfterEarlierWritesEqualTheWriteThenFinish) {
  std::mt19937_64 rng(13);
  std::vector<u8> text(80);
  for (int trial = 0; trial < 3000; ++trial) {
    SipHasher13 h(rng(), rng());
    const int writes = int(rng() % 5);
    for (int i = 0; i < writes; ++i) {
      switch (rng() % 3) {
        case 0:
          h.write_u8(u8(rng()));
          break;
        case 1:
          h.write_u64(rng());
          break;
        default: {
          for (u8& b : text) b = u8(rng());
          h.write(text.data(), rng() % 20);
        }
      }
    }
    const SipHasher13 before = h;
    const u64 v = rng();
    auto then = [&](auto write) {
      SipHasher13 copy = before;
      write(copy);
      return copy.finish();
    };
    ASSERT_EQ(h.finish_with_u8(u8(v)), then([&](SipHasher13& c) { c.write_u8(u8(v)); }));
    ASSERT_EQ(h.finish_with_u16(nolm::u16(v)),
              then([&](SipHasher13& c) { c.write_u16(nolm::u16(v)); }));
    ASSERT_EQ(h.finish_with_u32(nolm::u32(v)),
              then([&](SipHasher13& c) { c.write_u32(nolm::u32(v)); }));
    ASSERT_EQ(h.finish_with_u64(v), then([&](SipHasher13& c) { c.write_u64(v); }));
    ASSERT_EQ(h.finish_with_usize(usize(v)), then([&](SipHasher13& c) { c.write_usize(v); }));
    for (u8& b : text) b = u8(rng());
    const nolm::Str s(reinterpret_cast<const char*>(text.data()), rng() % 40);
    ASSERT_EQ(h.finish_with_str(s), then([&](SipHasher13& c) { c.write_str(s); }));
    ASSERT_EQ(h.finish(), before.finish());
  }
}

struct Point {
  u64 x;
  nolm::u32 y;
  nolm::String name;
};

}  // namespace

template <>
struct nolm::core::hash::Hash<Point> {
  template <class H>
  static void hash(const Point& p, H& h) {
    nolm::core::hash::hash(p.x, h);
    nolm::core::hash::hash(p.y, h);
    nolm::core::hash::hash(p.name, h);
  }
};

namespace {

// Keys whose hash writes several fields go through the stream whichever
// hasher is used; the result is still the reference over the fields' bytes.
TEST(SipHashOneShot, CompositeKeysHashTheirFieldsInOrder) {
  std::mt19937_64 rng(14);
  for (int trial = 0; trial < 2000; ++trial) {
    const Keys keys{rng(), rng()};
    const StreamOnlyKeys stream{keys.k0, keys.k1};
    std::string text;
    for (usize i = rng() % 24; i > 0; --i) text.push_back(char('a' + rng() % 26));
    const nolm::Str s(text.data(), text.size());
    const Point p{rng(), nolm::u32(rng()), nolm::String::from(s)};
    std::vector<u8> bytes = le_bytes(p.x);
    for (u8 b : le_bytes(p.y)) bytes.push_back(b);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0xff);
    ASSERT_EQ(nolm::core::hash::hash_one(keys, p), reference_sip(1, 3, keys.k0, keys.k1, bytes));
    ASSERT_EQ(nolm::core::hash::hash_one(keys, p), nolm::core::hash::hash_one(stream, p));
    const auto pair = std::pair(nolm::u16(rng()), s);
    ASSERT_EQ(nolm::core::hash::hash_one(keys, pair), nolm::core::hash::hash_one(stream, pair));
    const nolm::Option<u64> some(rng());
    ASSERT_EQ(nolm::core::hash::hash_one(keys, some), nolm::core::hash::hash_one(stream, some));
  }
}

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
