// Fixed-size arbitrary-precision unsigned integers for exact float
// formatting.
//
// `Big32x40` holds up to 40 32-bit digits (least significant first), so
// values up to 2^1280 - 1: enough for every binary64 value scaled by the
// powers of two and ten the exact digit generator needs. Invariants: every
// digit at index >= `size` is zero, and `size` is at least 1 (zero is one
// zero digit). Each limb step goes through a 64-bit intermediate
// (`full_mul_add`, `full_div_rem`).
//
// The operations are constexpr so that tables of big powers can be built at
// compile time; a broken invariant (overflow past 40 digits, a borrow out of
// `sub`, division by zero) panics.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::num::bignum {

namespace detail {
[[noreturn]] NOLM_API NOLM_COLD void fail_noborrow();
[[noreturn]] NOLM_API NOLM_COLD void fail_digits();
[[noreturn]] NOLM_API NOLM_COLD void fail_div_by_zero();
[[noreturn]] NOLM_API NOLM_COLD void fail_overflow(usize index);
}  // namespace detail

// (carry, digit) of a * b + c + carry; never overflows 64 bits.
struct Wide {
  u32 hi;
  u32 lo;
};
constexpr Wide full_mul_add(u32 a, u32 b, u32 c, u32 carry) {
  u64 v = static_cast<u64>(a) * b + c + carry;
  return {static_cast<u32>(v >> 32), static_cast<u32>(v)};
}
// (quotient, remainder) of (borrow * 2^32 + a) / other, for borrow < other.
constexpr Wide full_div_rem(u32 a, u32 other, u32 borrow) {
  u64 lhs = (static_cast<u64>(borrow) << 32) | a;
  return {static_cast<u32>(lhs / other), static_cast<u32>(lhs % other)};
}

class Big32x40 {
 public:
  static constexpr usize CAPACITY = 40;

  usize size = 1;
  u32 base[CAPACITY] = {};

  constexpr Big32x40() = default;

  static constexpr Big32x40 from_small(u32 v) {
    Big32x40 r;
    r.base[0] = v;
    r.size = 1;
    return r;
  }
  static constexpr Big32x40 from_u64(u64 v) {
    Big32x40 r;
    r.base[0] = static_cast<u32>(v);
    r.base[1] = static_cast<u32>(v >> 32);
    r.size = r.base[1] != 0 ? 2 : 1;
    return r;
  }

  // The used digits, least significant first.
  constexpr const u32* digits() const { return base; }
  constexpr usize digits_len() const { return size; }

  constexpr bool get_bit(usize i) const {
    return i / 32 < CAPACITY && ((base[i / 32] >> (i % 32)) & 1) != 0;
  }

  constexpr bool is_zero() const {
    for (usize i = 0; i < size; ++i)
      if (base[i] != 0) return false;
    return true;
  }

  // Number of bits needed to write the value (0 for zero).
  constexpr usize bit_length() const {
    usize i = size;
    while (i > 0 && base[i - 1] == 0) --i;
    if (i == 0) return 0;
    return (i - 1) * 32 + (32 - static_cast<usize>(__builtin_clz(base[i - 1])));
  }

  constexpr Big32x40& add(const Big32x40& other) {
    usize sz = size > other.size ? size : other.size;
    u32 carry = 0;
    for (usize i = 0; i < sz; ++i) {
      u64 v = static_cast<u64>(base[i]) + other.base[i] + carry;
      base[i] = static_cast<u32>(v);
      carry = static_cast<u32>(v >> 32);
    }
    if (carry != 0) push(sz++, carry);
    size = sz;
    return *this;
  }

  constexpr Big32x40& add_small(u32 other) {
    u64 v = static_cast<u64>(base[0]) + other;
    base[0] = static_cast<u32>(v);
    u32 carry = static_cast<u32>(v >> 32);
    usize i = 1;
    while (carry != 0) {
      if (i == CAPACITY) detail::fail_overflow(i);
      v = static_cast<u64>(base[i]) + carry;
      base[i] = static_cast<u32>(v);
      carry = static_cast<u32>(v >> 32);
      ++i;
    }
    if (i > size) size = i;
    return *this;
  }

  // Subtracts `other`, which must not be greater than this value.
  constexpr Big32x40& sub(const Big32x40& other) {
    usize sz = size > other.size ? size : other.size;
    bool noborrow = true;
    for (usize i = 0; i < sz; ++i) {
      // a - b - borrow as a + ~b + !borrow.
      u64 v = static_cast<u64>(base[i]) + static_cast<u32>(~other.base[i]) + (noborrow ? 1 : 0);
      base[i] = static_cast<u32>(v);
      noborrow = (v >> 32) != 0;
    }
    if (!noborrow) detail::fail_noborrow();
    size = sz;
    return *this;
  }

  constexpr Big32x40& mul_small(u32 other) {
    u32 carry = 0;
    for (usize i = 0; i < size; ++i) {
      Wide w = full_mul_add(base[i], other, 0, carry);
      base[i] = w.lo;
      carry = w.hi;
    }
    if (carry != 0) push(size++, carry);
    return *this;
  }

  // Multiplies by 2^bits.
  constexpr Big32x40& mul_pow2(usize bits) {
    usize digits = bits / 32;
    bits %= 32;
    usize sz = size + digits;
    if (digits >= CAPACITY || sz > CAPACITY) detail::fail_digits();
    // Whole-digit shift first.
    for (usize i = size; i-- > 0;) base[i + digits] = base[i];
    for (usize i = 0; i < digits; ++i) base[i] = 0;
    if (bits > 0) {
      usize last = sz;
      u32 overflow = base[last - 1] >> (32 - bits);
      if (overflow > 0) push(sz++, overflow);
      for (usize i = last - 1; i > digits; --i)
        base[i] = (base[i] << bits) | (base[i - 1] >> (32 - bits));
      base[digits] <<= bits;
    }
    size = sz;
    return *this;
  }

  // Multiplies by 5^e, 5^13 (the largest power of five in a digit) at a time.
  constexpr Big32x40& mul_pow5(usize e) {
    constexpr u32 LARGEST_POW5 = 1220703125;  // 5^13
    while (e >= 13) {
      mul_small(LARGEST_POW5);
      e -= 13;
    }
    u32 rest = 1;
    for (usize i = 0; i < e; ++i) rest *= 5;
    return mul_small(rest);
  }

  // Multiplies by the number whose digits (least significant first) are
  // other[0..n).
  constexpr Big32x40& mul_digits(const u32* other, usize n) {
    u32 ret[CAPACITY] = {};
    usize retsz;
    if (size < n)
      retsz = mul_inner(ret, base, size, other, n);
    else
      retsz = mul_inner(ret, other, n, base, size);
    for (usize i = 0; i < CAPACITY; ++i) base[i] = ret[i];
    size = retsz > 0 ? retsz : 1;
    return *this;
  }

  // Divides by `other` in place and returns the remainder.
  constexpr u32 div_rem_small(u32 other) {
    if (other == 0) detail::fail_div_by_zero();
    u32 borrow = 0;
    for (usize i = size; i-- > 0;) {
      Wide w = full_div_rem(base[i], other, borrow);
      base[i] = w.hi;
      borrow = w.lo;
    }
    return borrow;
  }

  // -1, 0 or 1 as this value is below, equal to or above `other`.
  constexpr int compare(const Big32x40& other) const {
    usize sz = size > other.size ? size : other.size;
    for (usize i = sz; i-- > 0;) {
      if (base[i] != other.base[i]) return base[i] < other.base[i] ? -1 : 1;
    }
    return 0;
  }

  friend constexpr bool operator==(const Big32x40& a, const Big32x40& b) {
    return a.compare(b) == 0;
  }
  friend constexpr bool operator<(const Big32x40& a, const Big32x40& b) { return a.compare(b) < 0; }
  friend constexpr bool operator<=(const Big32x40& a, const Big32x40& b) {
    return a.compare(b) <= 0;
  }
  friend constexpr bool operator>(const Big32x40& a, const Big32x40& b) { return a.compare(b) > 0; }
  friend constexpr bool operator>=(const Big32x40& a, const Big32x40& b) {
    return a.compare(b) >= 0;
  }

 private:
  constexpr void push(usize index, u32 digit) {
    if (index >= CAPACITY) detail::fail_overflow(index);
    base[index] = digit;
  }

  static constexpr usize mul_inner(u32 (&ret)[CAPACITY], const u32* aa, usize alen, const u32* bb,
                                   usize blen) {
    usize retsz = 0;
    for (usize i = 0; i < alen; ++i) {
      u32 a = aa[i];
      if (a == 0) continue;
      usize sz = blen;
      u32 carry = 0;
      for (usize j = 0; j < blen; ++j) {
        if (i + j >= CAPACITY) detail::fail_overflow(i + j);
        Wide w = full_mul_add(a, bb[j], ret[i + j], carry);
        ret[i + j] = w.lo;
        carry = w.hi;
      }
      if (carry > 0) {
        if (i + sz >= CAPACITY) detail::fail_overflow(i + sz);
        ret[i + sz] = carry;
        ++sz;
      }
      if (retsz < i + sz) retsz = i + sz;
    }
    return retsz;
  }
};
static_assert(sizeof(Big32x40) == 8 + 40 * 4);

}  // namespace nolm::core::num::bignum
