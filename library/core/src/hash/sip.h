// `SipHasher13`: the keyed hash a hash map uses by default.
//
// SipHash with one compression round per 8-byte block and three
// finalisation rounds, keyed by two 64-bit words. Without the keys an
// attacker cannot predict which inputs collide, so a map of untrusted keys
// cannot be driven into long probe sequences.
//
// Bytes are absorbed as one stream: `write("ab"); write("c")` hashes like
// `write("abc")`. The state is
//   v0..v3   the four SipHash words
//   tail     up to 7 pending bytes, little-endian
//   ntail    how many
//   length   bytes absorbed so far (its low byte enters the last block)
// An integer write of a whole block when no bytes are pending (the common
// case of a single integer key) compresses it directly.
//
// `finish_with_u8(v)` .. `finish_with_u64(v)` and `finish_with_str(s)` give
// what the matching `write_*` followed by `finish()` would, without changing
// the hasher. With no bytes pending (always so for a fresh hasher, which is
// how a hash map hashes a single integer or string key) they work on the
// four words in registers: whole blocks are loaded straight from the text,
// the last partial block in one or two loads, and nothing is buffered. With
// bytes pending they take the general path on a copy.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::hash::sip {

class SipHasher13 {
 public:
  constexpr SipHasher13(u64 k0, u64 k1)
      : v0_(k0 ^ 0x736f6d6570736575ull),
        v1_(k1 ^ 0x646f72616e646f6dull),
        v2_(k0 ^ 0x6c7967656e657261ull),
        v3_(k1 ^ 0x7465646279746573ull) {}
  // Keys (0, 0).
  constexpr SipHasher13() : SipHasher13(0, 0) {}

  void write(const u8* bytes, usize len) {
    length_ += len;
    usize i = 0;
    if (ntail_ != 0) {
      // Fill the pending block first.
      while (i < len && ntail_ < 8) {
        tail_ |= u64(bytes[i]) << (8 * ntail_);
        ++ntail_;
        ++i;
      }
      if (ntail_ < 8) return;
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
    for (; i + 8 <= len; i += 8) compress(load_le(bytes + i));
    const usize rest = len - i;
    if (rest != 0) {
      tail_ = load_partial(bytes + i, rest);
      ntail_ = u32(rest);
    }
  }

  void write_u8(u8 v) { write_small(v, 1); }
  void write_u16(u16 v) { write_small(v, 2); }
  void write_u32(u32 v) { write_small(v, 4); }
  void write_u64(u64 v) {
    length_ += 8;
    if (NOLM_LIKELY(ntail_ == 0)) {
      compress(v);
      return;
    }
    // Split across the pending bytes: the low part completes the block.
    const u32 shift = 8 * ntail_;
    compress(tail_ | (v << shift));
    tail_ = v >> (64 - shift);
  }
  void write_usize(usize v) { write_u64(u64(v)); }
  void write_str(Str s) {
    write(s.bytes(), s.len);
    write_u8(0xff);
  }

  u64 finish() const {
    u64 v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    return finalize(v0, v1, v2, v3, (u64(length_ & 0xff) << 56) | tail_);
  }

  [[gnu::always_inline]] u64 finish_with_u64(u64 v) const {
    if (NOLM_UNLIKELY(ntail_ != 0)) {
      SipHasher13 h = *this;
      h.write_u64(v);
      return h.finish();
    }
    u64 v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    compress(v0, v1, v2, v3, v);
    return finalize(v0, v1, v2, v3, u64((length_ + 8) & 0xff) << 56);
  }
  u64 finish_with_u8(u8 v) const { return finish_with_small(v, 1); }
  u64 finish_with_u16(u16 v) const { return finish_with_small(v, 2); }
  u64 finish_with_u32(u32 v) const { return finish_with_small(v, 4); }
  u64 finish_with_usize(usize v) const { return finish_with_u64(u64(v)); }

  [[gnu::always_inline]] u64 finish_with_str(Str s) const {
    if (NOLM_UNLIKELY(ntail_ != 0)) {
      SipHasher13 h = *this;
      h.write_str(s);
      return h.finish();
    }
    u64 v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const u8* p = s.bytes();
    const usize n = s.len;
    usize i = 0;
    for (; i + 8 <= n; i += 8) compress(v0, v1, v2, v3, load_le(p + i));
    const usize rest = n - i;
    // The text's last `rest` bytes: one load ending at the text's end when
    // the text has a whole block, else the short-load form.
    u64 last;
    if (rest == 0) {
      last = 0;
    } else if (n >= 8) {
      last = load_le(p + n - 8) >> (64 - 8 * rest);
    } else {
      last = load_partial(p, rest);
    }
    // Then the end mark; with 7 bytes pending it completes the block.
    last |= u64(0xff) << (8 * rest);
    if (rest == 7) {
      compress(v0, v1, v2, v3, last);
      last = 0;
    }
    return finalize(v0, v1, v2, v3, (u64((length_ + n + 1) & 0xff) << 56) | last);
  }

 private:
  // `v` holds an integer of `n` < 8 bytes.
  [[gnu::always_inline]] u64 finish_with_small(u64 v, u32 n) const {
    if (NOLM_UNLIKELY(ntail_ != 0)) {
      SipHasher13 h = *this;
      h.write_small(v, n);
      return h.finish();
    }
    // The bytes stay pending: they are the last block.
    u64 v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    return finalize(v0, v1, v2, v3, (u64((length_ + n) & 0xff) << 56) | v);
  }
  static constexpr u64 rotl(u64 x, int b) { return (x << b) | (x >> (64 - b)); }
  static constexpr void round(u64& v0, u64& v1, u64& v2, u64& v3) {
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
  }
  static constexpr void compress(u64& v0, u64& v1, u64& v2, u64& v3, u64 m) {
    v3 ^= m;
    round(v0, v1, v2, v3);
    v0 ^= m;
  }
  void compress(u64 m) { compress(v0_, v1_, v2_, v3_, m); }
  // The last block `b` (the length's low byte on top of the pending bytes)
  // and the three finalisation rounds.
  static constexpr u64 finalize(u64 v0, u64 v1, u64 v2, u64 v3, u64 b) {
    v3 ^= b;
    round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
  }
  static u64 load_le(const u8* p) {
    u64 v;
    __builtin_memcpy(&v, p, 8);
    return v;  // x86-64 is little-endian
  }
  static u32 load_u32(const u8* p) {
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
  }
  // The `n` < 8 bytes at `p`, little-endian, in at most two loads: for 4 to
  // 7 bytes two 4-byte loads that may overlap (the shared bytes are equal,
  // so or-ing them is harmless); for 1 to 3 the first, middle and last byte.
  static u64 load_partial(const u8* p, usize n) {
    if (n >= 4) return u64(load_u32(p)) | (u64(load_u32(p + n - 4)) << (8 * (n - 4)));
    if (n == 0) return 0;
    return u64(p[0]) | (u64(p[n / 2]) << (8 * (n / 2))) | (u64(p[n - 1]) << (8 * (n - 1)));
  }
  // An integer of `n` < 8 bytes.
  void write_small(u64 v, u32 n) {
    length_ += n;
    tail_ |= v << (8 * ntail_);
    const u32 total = ntail_ + n;
    if (total < 8) {
      ntail_ = total;
      return;
    }
    compress(tail_);
    ntail_ = total - 8;
    // The bytes of `v` that did not fit in the block.
    tail_ = ntail_ == 0 ? 0 : v >> (8 * (n - ntail_));
  }

  u64 v0_, v1_, v2_, v3_;
  u64 tail_ = 0;
  u32 ntail_ = 0;
  usize length_ = 0;
};

}  // namespace nolm::core::hash::sip

namespace nolm::core::hash {
using sip::SipHasher13;
}
