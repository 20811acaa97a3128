// Integer to text: decimal, the power-of-two radixes and the exponential
// form (see num.h for the forms and their padding).
#include "core/src/fmt/num.h"

#include "core/src/fmt/digits.h"
#include "core/src/fmt/formatted.h"

namespace nolm::core::fmt::num {

namespace parts = ::nolm::core::num::fmt;

namespace {

#define NOLM_NUM_INLINE __attribute__((always_inline)) inline

using digits::DIGIT_PAIRS;
using digits::write_4_digits;
using digits::write_pair;

// The 32- and 64-bit decimal writer (digits.h); see there for the bytes it
// may overwrite in front of the digits.
template <class U>
NOLM_NUM_INLINE usize _fmt(U n, char* buf, usize len) {
  return digits::write_decimal(n, buf, len);
}

// Exactly sixteen digits of v (below 10^16) at p[0..16), as four groups of
// four.
NOLM_NUM_INLINE void write_16_digits(char* p, u64 v) {
  const u32 high = static_cast<u32>(v / 100000000);
  const u32 low = static_cast<u32>(v % 100000000);
  write_4_digits(p, high / 10000);
  write_4_digits(p + 4, high % 10000);
  write_4_digits(p + 8, low / 10000);
  write_4_digits(p + 12, low % 10000);
}

constexpr u64 TEN_16 = 10000000000000000ull;

// High 128 bits of the 256-bit product a * b.
constexpr u128 mul_high(u128 a, u128 b) {
  const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
  const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
  const u128 p00 = static_cast<u128>(a0) * b0;
  const u128 p01 = static_cast<u128>(a0) * b1;
  const u128 p10 = static_cast<u128>(a1) * b0;
  const u128 p11 = static_cast<u128>(a1) * b1;
  const u128 middle = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  return p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
}

// floor(2^181 / 10^16). With it, (n * R) >> 181 is n / 10^16 or one less,
// for every 128-bit n: R is below 2^181 / 10^16 by less than 1, so the
// product falls short of n * 2^181 / 10^16 by less than n, i.e. the
// quotient by less than n / 2^181 < 2^-53.
constexpr u128 RECIP_TEN_16 =
    (static_cast<u128>(0xe69594bec44de15bull) << 64) | 0x4c2ebe687989a9b3ull;
constexpr int RECIP_TEN_16_SHIFT = 181 - 128;

// R * 10^16 <= 2^181 < (R + 1) * 10^16, checked on the 256-bit product
// high * 2^128 + low: 2^181 - R * 10^16 = (2^53 - high) * 2^128 - low lies in
// [0, 10^16) exactly when high = 2^53 - 1 and 2^128 - low < 10^16.
constexpr bool reciprocal_is_floor() {
  const u128 high = mul_high(RECIP_TEN_16, TEN_16);
  const u128 low = RECIP_TEN_16 * TEN_16;
  const u128 top = static_cast<u128>(1) << RECIP_TEN_16_SHIFT;
  return high == top - 1 && low != 0 && (u128(0) - low) < TEN_16;
}
static_assert(reciprocal_is_floor());

struct DivRem {
  u128 quotient;
  u64 remainder;
};

// n / 10^16 and n % 10^16 by multiplication with the reciprocal and one
// correction step.
NOLM_NUM_INLINE DivRem div_rem_ten_16(u128 n) {
  u128 q = mul_high(n, RECIP_TEN_16) >> RECIP_TEN_16_SHIFT;
  u64 r = static_cast<u64>(n - q * TEN_16);  // below 2 * 10^16 < 2^64
  if (NOLM_UNLIKELY(r >= TEN_16)) {
    ++q;
    r -= TEN_16;
  }
  return {q, r};
}

// The 128-bit decimal writer: values below 10^16 take the 64-bit steps;
// larger ones split off 16 digits (and, from 10^32 on, 16 more) by
// reciprocal division and put the remaining top digits in front. `len` is at
// least 39.
NOLM_NUM_INLINE usize _fmt_inner(u128 n, char* buf, usize len) {
  if (n < TEN_16) return _fmt(static_cast<u64>(n), buf, len);
  DivRem d = div_rem_ten_16(n);
  usize start = len - 16;
  write_16_digits(buf + start, d.remainder);
  if (d.quotient >= TEN_16) {
    d = div_rem_ten_16(d.quotient);  // the quotient is now below 10^7
    start -= 16;
    write_16_digits(buf + start, d.remainder);
  }
  return _fmt(static_cast<u64>(d.quotient), buf, start);
}

// Sizes of the digit buffers: the longest decimal text of each carrier, plus
// the scratch bytes of `_fmt` (the 128-bit writer needs none: its top digits
// are at most seven, of which the loop writes four).
using digits::U32_DIGITS;
using digits::U64_DIGITS;
constexpr usize U128_DIGITS = 39;

}  // namespace

// ---- Decimal --------------------------------------------------------------

namespace {
// `pad_integral` for decimal digits. Without a sign, a `#` or a width above
// the digits' length, `pad_integral` makes exactly one write of the digits;
// that case, the usual one, skips the call.
NOLM_NUM_INLINE Result pad_decimal(Formatter& f, bool is_nonnegative, Str digits) {
  const FormattingOptions& o = f.options();
  if (is_nonnegative && (o.flags & (flags::PLUS_SIGN | flags::ALT_FORM)) == 0 &&
      o.width <= digits.len)
    return f.write_str(digits);
  return f.pad_integral(is_nonnegative, "", digits);
}
}  // namespace

Result fmt_u32(u32 magnitude, bool is_nonnegative, Formatter& f) {
  char buf[U32_DIGITS];
  usize start = _fmt(magnitude, buf, sizeof buf);
  return pad_decimal(f, is_nonnegative, Str(buf + start, sizeof buf - start));
}

Result fmt_u64(u64 magnitude, bool is_nonnegative, Formatter& f) {
  char buf[U64_DIGITS];
  usize start = _fmt(magnitude, buf, sizeof buf);
  return pad_decimal(f, is_nonnegative, Str(buf + start, sizeof buf - start));
}

Result fmt_u128(u128 magnitude, bool is_nonnegative, Formatter& f) {
  char buf[U128_DIGITS];
  usize start = _fmt_inner(magnitude, buf, sizeof buf);
  return pad_decimal(f, is_nonnegative, Str(buf + start, sizeof buf - start));
}

// ---- The buffer form ------------------------------------------------------

namespace {
NOLM_NUM_INLINE Str finish_into(NumBuffer& buf, usize start, bool is_nonnegative) {
  if (!is_nonnegative) buf.bytes[--start] = '-';
  return Str(buf.bytes + start, sizeof buf.bytes - start);
}
}  // namespace

Str format_u32_into(u32 magnitude, bool is_nonnegative, NumBuffer& buf) {
  return finish_into(buf, _fmt(magnitude, buf.bytes, sizeof buf.bytes), is_nonnegative);
}

Str format_u64_into(u64 magnitude, bool is_nonnegative, NumBuffer& buf) {
  return finish_into(buf, _fmt(magnitude, buf.bytes, sizeof buf.bytes), is_nonnegative);
}

Str format_u128_into(u128 magnitude, bool is_nonnegative, NumBuffer& buf) {
  return finish_into(buf, _fmt_inner(magnitude, buf.bytes, sizeof buf.bytes), is_nonnegative);
}

// ---- Power-of-two radixes -------------------------------------------------

namespace {

struct RadixForm {
  u32 shift;           // bits per digit
  const char* digits;  // the alphabet, indexed by digit value
  Str prefix;
};

inline RadixForm radix_form(Radix r) {
  switch (r) {
    case Radix::Binary:
      return {1, "01", "0b"};
    case Radix::Octal:
      return {3, "01234567", "0o"};
    case Radix::LowerHex:
      return {4, "0123456789abcdef", "0x"};
    default:
      return {4, "0123456789ABCDEF", "0x"};
  }
}

// Digits from the right, `shift` bits at a time, until the value before the
// shift is below the radix: at least one digit, no leading zeros.
template <class U, usize N>
Result fmt_radix(U bits, Radix radix, Formatter& f) {
  const RadixForm form = radix_form(radix);
  const U base = static_cast<U>(1) << form.shift;
  char buf[N];
  usize pos = N;
  for (;;) {
    buf[--pos] = form.digits[static_cast<u32>(bits & (base - 1))];
    if (bits < base) break;
    bits >>= form.shift;
  }
  return f.pad_integral(true, form.prefix, Str(buf + pos, N - pos));
}

}  // namespace

Result fmt_radix_u64(u64 bits, Radix radix, Formatter& f) {
  return fmt_radix<u64, 64>(bits, radix, f);
}

Result fmt_radix_u128(u128 bits, Radix radix, Formatter& f) {
  return fmt_radix<u128, 128>(bits, radix, f);
}

// ---- Exponential form -----------------------------------------------------

namespace {

template <class U>
struct Pow10Table {
  static constexpr usize COUNT = sizeof(U) == 8 ? 20 : 39;  // 10^0 .. 10^(COUNT-1)
  U values[COUNT];
};
template <class U>
constexpr Pow10Table<U> make_pow10() {
  Pow10Table<U> t{};
  U p = 1;
  for (usize i = 0; i < Pow10Table<U>::COUNT; ++i) {
    t.values[i] = p;
    p *= 10;  // wraps once past the last entry; that value is not stored
  }
  return t;
}
template <class U>
constexpr Pow10Table<U> POW10 = make_pow10<U>();

// Number of decimal digits of n minus 1 (0 for n = 0).
template <class U>
usize decimal_exponent(U n) {
  usize e = 0;
  while (e + 1 < Pow10Table<U>::COUNT && n >= POW10<U>.values[e + 1]) ++e;
  return e;
}

template <class U>
NOLM_NUM_INLINE usize write_decimal(U n, char* buf, usize len) {
  if constexpr (sizeof(U) == 16) {
    return _fmt_inner(n, buf, len);
  } else {
    return _fmt(n, buf, len);
  }
}

template <class U>
Result exp_impl(Formatter& f, U n, bool is_nonnegative, bool upper) {
  usize e = decimal_exponent(n);
  usize added_zeros = 0;
  Option<u16> precision = f.precision();
  if (precision.is_some()) {
    const usize p = *precision;
    if (p >= e) {
      // Every digit stays; the missing ones after the point are zeros.
      added_zeros = p - e;
    } else {
      // Drop e - p digits, rounding half to even.
      const U divisor = POW10<U>.values[e - p];
      const U half = divisor / 2;
      U q = n / divisor;
      const U r = n % divisor;
      if (r > half || (r == half && (q & 1) != 0)) ++q;
      if (q == POW10<U>.values[p + 1]) {
        // Rounded up to one digit more (999.. to 1000..).
        q /= 10;
        ++e;
      }
      n = q;
    }
  } else {
    while (n >= 10 && n % 10 == 0) n /= 10;
  }

  // The mantissa's digits, then "d[.ddd]" and the exponent part after it.
  char digits[U128_DIGITS];
  const usize first = write_decimal(n, digits, sizeof digits);
  const usize count = sizeof digits - first;

  char text[U128_DIGITS + 4];  // digits, ".", the letter, two exponent digits
  usize len = 0;
  text[len++] = digits[first];
  if (count > 1 || added_zeros > 0) {
    text[len++] = '.';
    __builtin_memcpy(text + len, digits + first + 1, count - 1);
    len += count - 1;
  }
  const usize mantissa_len = len;
  text[len++] = upper ? 'E' : 'e';
  if (e < 10) {
    text[len++] = DIGIT_PAIRS.bytes[2 * e + 1];
  } else {
    write_pair(text + len, static_cast<u32>(e));
    len += 2;
  }

  if (added_zeros == 0) return f.pad_integral(is_nonnegative, "", Str(text, len));

  const parts::Part parts[3] = {
      parts::Part::bytes(Str(text, mantissa_len)),
      parts::Part::zeros(added_zeros),
      parts::Part::bytes(Str(text + mantissa_len, len - mantissa_len)),
  };
  Str sign = !is_nonnegative ? Str("-") : f.sign_plus() ? Str("+") : Str();
  return f.pad_formatted_parts(parts::Formatted{sign, parts, 3});
}

}  // namespace

Result exp_u64(Formatter& f, u64 n, bool is_nonnegative, bool upper) {
  return exp_impl<u64>(f, n, is_nonnegative, upper);
}

Result exp_u128(Formatter& f, u128 n, bool is_nonnegative, bool upper) {
  // Values that fit in 64 bits take the cheaper 64-bit arithmetic.
  if ((n >> 64) == 0) return exp_impl<u64>(f, static_cast<u64>(n), is_nonnegative, upper);
  return exp_impl<u128>(f, n, is_nonnegative, upper);
}

#undef NOLM_NUM_INLINE

}  // namespace nolm::core::fmt::num
