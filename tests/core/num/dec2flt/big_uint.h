// A small arbitrary-precision unsigned integer for exact reference values in
// the float-parsing tests: products, powers, shifts, comparisons and decimal
// text. Slow and simple on purpose; it shares no code with the library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dec2flt_test {

// Holds a value as 32-bit limbs with no zero limb on top, so zero is the empty vector and each
// value has one form. The rest leans on that: bit_length reads only the top limb, and compare lets
// the limb count decide before it looks at limbs. Operations that can leave zeros on top finish
// with trim(). The shifts and small-operand steps work in place, while the binary operators return
// a new value. compare_scaled builds on these to order two scaled numbers without any division.
class BigUint {
 public:
  BigUint() = default;
  explicit BigUint(uint64_t v) {
    while (v != 0) {
      limbs_.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
  }
  // From decimal digits ("0"-"9" only).
  static BigUint from_decimal(const std::string& digits) {
    BigUint r;
    for (char c : digits) {
      // Each digit multiplies what came before by ten: "407" goes 4, 40, 407. Leading zeros add no
      // limbs, and an empty string gives zero.
      r.mul_small(10);
      r.add_small(static_cast<uint32_t>(c - '0'));
    }
    return r;
  }
  static BigUint pow(uint32_t base, unsigned exp) {
    BigUint r(1);
    for (unsigned i = 0; i < exp; ++i) r.mul_small(base);
    return r;
  }

  bool is_zero() const { return limbs_.empty(); }
  size_t bit_length() const {
    if (limbs_.empty()) return 0;
    // __builtin_clz is undefined for 0, so this needs the non-zero top limb. For 2^32 the limbs
    // are {0, 1}: 32 + (32 - 31) = 33 bits.
    return 32 * (limbs_.size() - 1) + (32 - __builtin_clz(limbs_.back()));
  }
  // The low 64 bits.
  uint64_t low_u64() const {
    uint64_t v = 0;
    if (limbs_.size() > 0) v = limbs_[0];
    if (limbs_.size() > 1) v |= static_cast<uint64_t>(limbs_[1]) << 32;
    return v;
  }

  BigUint& mul_small(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& l : limbs_) {
      // Cannot overflow: (2^32 - 1)^2 + (2^32 - 1) is below 2^64, and the carry always fits one
      // limb.
      const uint64_t v = static_cast<uint64_t>(l) * m + carry;
      l = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
    trim();
    return *this;
  }
  BigUint& add_small(uint32_t a) {
    uint64_t carry = a;
    for (size_t i = 0; carry != 0; ++i) {
      // A carry out of the top limb gets a fresh limb. Adding 0 never enters the loop, so zero
      // stays empty.
      if (i == limbs_.size()) limbs_.push_back(0);
      const uint64_t v = static_cast<uint64_t>(limbs_[i]) + carry;
      limbs_[i] = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    return *this;
  }
  BigUint& mul_pow10(unsigned n) {
    for (unsigned i = 0; i < n; ++i) mul_small(10);
    return *this;
  }
  BigUint& shl(size_t bits) {
    // Inserting words into zero would leave zero limbs on top.
    if (limbs_.empty()) return *this;
    const size_t words = bits / 32;
    const unsigned rest = bits % 32;
    limbs_.insert(limbs_.begin(), words, 0);
    // A whole-word shift must skip this, since v >> 32 is undefined for a 32-bit value.
    if (rest != 0) {
      uint32_t carry = 0;
      for (size_t i = words; i < limbs_.size(); ++i) {
        const uint32_t v = limbs_[i];
        limbs_[i] = (v << rest) | carry;
        carry = v >> (32 - rest);
      }
      if (carry) limbs_.push_back(carry);
    }
    return *this;
  }
  // Floor division by 2^bits.
  BigUint& shr(size_t bits) {
    const size_t words = bits / 32;
    const unsigned rest = bits % 32;
    if (words >= limbs_.size()) {
      limbs_.clear();
      return *this;
    }
    limbs_.erase(limbs_.begin(), limbs_.begin() + static_cast<std::ptrdiff_t>(words));
    if (rest != 0) {
      for (size_t i = 0; i < limbs_.size(); ++i) {
        uint32_t v = limbs_[i] >> rest;
        // Going upwards, the next limb is still unshifted when its low bits are taken.
        if (i + 1 < limbs_.size()) v |= limbs_[i + 1] << (32 - rest);
        limbs_[i] = v;
      }
    }
    trim();
    return *this;
  }
  // Divides by m, returns the remainder.
  uint32_t div_small(uint32_t m) {
    uint64_t rem = 0;
    for (size_t i = limbs_.size(); i-- > 0;) {
      // rem is below m, so cur / m fits in 32 bits. m must not be 0.
      const uint64_t cur = (rem << 32) | limbs_[i];
      limbs_[i] = static_cast<uint32_t>(cur / m);
      rem = cur % m;
    }
    trim();
    return static_cast<uint32_t>(rem);
  }

  friend BigUint operator*(const BigUint& a, const BigUint& b) {
    BigUint r;
    if (a.is_zero() || b.is_zero()) return r;
    r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < b.limbs_.size(); ++j) {
        // The largest sum, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1.
        const uint64_t v =
            static_cast<uint64_t>(a.limbs_[i]) * b.limbs_[j] + r.limbs_[i + j] + carry;
        r.limbs_[i + j] = static_cast<uint32_t>(v);
        carry = v >> 32;
      }
      // No earlier row has reached this limb, so plain assignment loses nothing.
      r.limbs_[i + b.limbs_.size()] = static_cast<uint32_t>(carry);
    }
    r.trim();
    return r;
  }
  friend BigUint operator+(BigUint a, const BigUint& b) {
    if (a.limbs_.size() < b.limbs_.size()) a.limbs_.resize(b.limbs_.size(), 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      const uint64_t v =
          static_cast<uint64_t>(a.limbs_[i]) + (i < b.limbs_.size() ? b.limbs_[i] : 0) + carry;
      a.limbs_[i] = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry) a.limbs_.push_back(static_cast<uint32_t>(carry));
    return a;
  }
  // a - b for a >= b.
  friend BigUint operator-(BigUint a, const BigUint& b) {
    int64_t borrow = 0;
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      int64_t v =
          static_cast<int64_t>(a.limbs_[i]) - (i < b.limbs_.size() ? b.limbs_[i] : 0) - borrow;
      borrow = v < 0;
      if (v < 0) v += int64_t(1) << 32;
      a.limbs_[i] = static_cast<uint32_t>(v);
    }
    // Borrowing can empty the top: 2^32 - 1 turns {0, 1} into {0xFFFFFFFF, 0}.
    a.trim();
    return a;
  }

  friend int compare(const BigUint& a, const BigUint& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }
  friend bool operator==(const BigUint& a, const BigUint& b) { return compare(a, b) == 0; }

  std::string to_decimal() const {
    if (is_zero()) return "0";
    // div_small consumes its number, so a copy is divided; digits come out last first, hence the
    // reverse.
    BigUint t = *this;
    std::string s;
    while (!t.is_zero()) s.push_back(static_cast<char>('0' + t.div_small(10)));
    std::reverse(s.begin(), s.end());
    return s;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<uint32_t> limbs_;  // least significant first
};

// An exact non-negative decimal: digits * 10^exp10.
struct Decimal {
  BigUint digits;
  long exp10 = 0;
};

// Compares digits_a * 10^ea * 2^ba with digits_b * 10^eb * 2^bb exactly.
inline int compare_scaled(BigUint a, long ea, long ba, BigUint b, long eb, long bb) {
  // Taking out the smaller exponent keeps both factors whole and the order unchanged: with ea = -3
  // and eb = 2, a stays and b is multiplied by 10^5.
  const long e = std::min(ea, eb);
  a.mul_pow10(static_cast<unsigned>(ea - e));
  b.mul_pow10(static_cast<unsigned>(eb - e));
  const long t = std::min(ba, bb);
  a.shl(static_cast<size_t>(ba - t));
  b.shl(static_cast<size_t>(bb - t));
  return compare(a, b);
}

}  // namespace dec2flt_test
