#include "core/src/num/int_parse.h"

#include "core/src/panicking.h"
#include "lang/format_args.h"

namespace nolm::core::num {

void from_ascii_radix_panic(u32 radix, const Location& loc) {
  panicking::panic_fmt(
      NOLM_FORMAT_ARGS("from_ascii_radix: radix must lie in the range `[2, 36]` - found {}", radix),
      loc);
}

namespace int_parse {
namespace {

// The outcome of `parse_magnitude`, in the unsigned type U of the core.
template <class U>
struct Outcome {
  U bits;
  bool ok;
  IntErrorKind kind;
};

template <class U>
constexpr Outcome<U> failure(IntErrorKind kind) {
  return {0, false, kind};
}

// Decimal texts of up to 19 digits, for targets of up to 64 bits.
//
// Nineteen decimal digits never overflow 64 bits, so such a text is read
// exactly, eight digits at a time where it can be, and compared with the
// target's limit once at the end. This gives the answer of the checked
// loop: the digits before the first invalid one form a prefix whose value
// only grows as digits are appended, so the checked loop reports an
// overflow exactly when that prefix exceeds the limit, and otherwise the
// invalid digit.
constexpr usize kDecimalDigitsInU64 = 19;

constexpr u64 kAsciiZeros = 0x3030303030303030;

// Whether all eight bytes of `x` are ASCII digits. A byte below "0" sets
// its high bit in the difference, a byte above "9" in the sum; borrows and
// carries only start at such bytes, so they cannot hide one.
inline bool are_eight_digits(u64 x) {
  return (((x - kAsciiZeros) | (x + 0x4646464646464646)) & 0x8080808080808080) == 0;
}

// The value of eight ASCII digits loaded little-endian (the first digit in
// the lowest byte): pairs, then quadruples, then the whole by two
// multiplications.
inline u64 eight_digits_value(u64 x) {
  x -= kAsciiZeros;
  x = x * 10 + (x >> 8);
  constexpr u64 kMask = 0x000000FF000000FF;
  constexpr u64 kMul1 = 100 + (1000000ull << 32);
  constexpr u64 kMul2 = 1 + (10000ull << 32);
  return (((x & kMask) * kMul1) + (((x >> 16) & kMask) * kMul2)) >> 32;
}

inline u64 load_u64(const u8* p) {
  u64 x;
  __builtin_memcpy(&x, p, sizeof x);
  return x;
}

inline u32 load_u32(const u8* p) {
  u32 x;
  __builtin_memcpy(&x, p, sizeof x);
  return x;
}

constexpr u64 kPow10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The last `n` (1 to 7) digits of a text as eight ASCII digits with leading
// "0"s, gathered from the digits alone with overlapping loads (nothing
// outside [src, src + n) is read).
inline u64 gather_short(const u8* src, usize n) {
  u64 digits;
  if (n >= 4) {
    // The first four and the last four digits; where they overlap they
    // carry the same bytes.
    digits = (u64(load_u32(src + n - 4)) << 32) | (u64(load_u32(src)) << (8 * (8 - n)));
  } else {
    // One to three digits: the first, the middle and the last.
    digits = (u64(src[n - 1]) << 56) | (u64(src[n / 2]) << (8 * (8 - n + n / 2))) |
             (u64(src[0]) << (8 * (8 - n)));
  }
  return digits | (kAsciiZeros >> (8 * n));
}

// The digits of src[end - 8, end) after the first 8 - rem replaced by
// leading "0"s (rem from 0 to 7; 0 gives "00000000").
inline u64 gather_tail(const u8* end, usize rem) {
  u64 keep = rem == 0 ? 0 : ~u64(0) << (8 * (8 - rem));
  return (load_u64(end - 8) & keep) | (kAsciiZeros >> (8 * rem));
}

// The byte-by-byte reading: the digits up to the first invalid one, then
// the checks described above.
template <class U>
[[gnu::always_inline]] inline Outcome<U> finish_short_decimal(const u8* src, usize len,
                                                              bool negative, U max) {
  u64 value = 0;
  usize i = 0;
  for (; i < len; ++i) {
    u32 d = u32(src[i]) - u32('0');
    if (d >= 10) break;
    value = value * 10 + d;
  }
  U limit = negative ? max + 1 : max;
  if (value > limit)
    return failure<U>(negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow);
  if (i < len) return failure<U>(IntErrorKind::InvalidDigit);
  return {negative ? U(0) - value : value, true, IntErrorKind::Empty};
}

// 1 to 19 digits. All of them are read in groups of eight (the last group
// completed with leading zeros) without a loop; any group with a non-digit
// sends the text to `finish_short_decimal`, which finds the first one.
template <class U>
[[gnu::always_inline]] inline Outcome<U> parse_short_decimal(const u8* src, usize len,
                                                             bool negative, U max) {
  u64 value = 0;
  u64 tail;
  usize rem = len;
  if (len >= 8) {
    u64 first = load_u64(src);
    if (!are_eight_digits(first)) return finish_short_decimal<U>(src, len, negative, max);
    value = eight_digits_value(first);
    rem = len - 8;
    if (len >= 16) {
      u64 second = load_u64(src + 8);
      if (!are_eight_digits(second)) return finish_short_decimal<U>(src, len, negative, max);
      value = value * 100000000 + eight_digits_value(second);
      rem = len - 16;
    }
    tail = gather_tail(src + len, rem);
  } else {
    tail = gather_short(src, len);
  }
  if (!are_eight_digits(tail)) return finish_short_decimal<U>(src, len, negative, max);
  value = value * kPow10[rem] + eight_digits_value(tail);
  U limit = negative ? max + 1 : max;
  if (NOLM_UNLIKELY(value > limit))
    return failure<U>(negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow);
  return {negative ? U(0) - value : value, true, IntErrorKind::Empty};
}

// The whole parse for a target whose largest value is `max` (as U) and
// whose shortcut admits `shortcut_digits` digits. Always inlined, so that
// the call with a constant radix of 10 gets its own loops with the radix
// folded in.
template <class U>
[[gnu::always_inline]] inline Outcome<U> parse_magnitude(const u8* src, usize len, u32 radix,
                                                         bool is_signed, U max,
                                                         usize shortcut_digits) {
  if (len == 0) return failure<U>(IntErrorKind::Empty);

  bool negative = false;
  u8 first = src[0];
  if (first == '+' || first == '-') {
    if (len == 1) return failure<U>(IntErrorKind::InvalidDigit);
    if (first == '+') {
      ++src;
      --len;
    } else if (is_signed) {
      negative = true;
      ++src;
      --len;
    }
    // An unsigned target keeps the "-", which fails as a digit below.
  }

  // At least one byte is left: a lone sign was rejected above.
  U value = 0;
  if constexpr (sizeof(U) == 8) {
    if (radix == 10 && len <= kDecimalDigitsInU64)
      return parse_short_decimal(src, len, negative, max);
  }
  if (radix <= 16 && len <= shortcut_digits) {
    // Too few digits to overflow: only the digits are checked.
    for (usize i = 0; i < len; ++i) {
      u32 d = digit_value(src[i], radix);
      if (d >= radix) return failure<U>(IntErrorKind::InvalidDigit);
      value = value * radix + d;
    }
  } else {
    // The magnitude of a negative number may reach one past the maximum
    // (the magnitude of the minimum).
    U limit = negative ? max + 1 : max;
    IntErrorKind overflow = negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow;
    for (usize i = 0; i < len; ++i) {
      U scaled;
      bool mul_overflow = __builtin_mul_overflow(value, static_cast<U>(radix), &scaled);
      mul_overflow |= scaled > limit;
      u32 d = digit_value(src[i], radix);
      if (d >= radix) return failure<U>(IntErrorKind::InvalidDigit);
      if (mul_overflow) return failure<U>(overflow);
      bool add_overflow = __builtin_add_overflow(scaled, static_cast<U>(d), &value);
      if (add_overflow || value > limit) return failure<U>(overflow);
    }
  }
  return {negative ? U(0) - value : value, true, IntErrorKind::Empty};
}

template <class U>
[[gnu::always_inline]] inline Outcome<U> parse_any_radix(const u8* src, usize len, u32 radix,
                                                         bool is_signed, U max,
                                                         usize shortcut_digits) {
  if (radix == 10) return parse_magnitude<U>(src, len, 10, is_signed, max, shortcut_digits);
  return parse_magnitude<U>(src, len, radix, is_signed, max, shortcut_digits);
}

}  // namespace

Parsed64 parse_64(const u8* src, usize len, u32 radix, IntShape shape) {
  unsigned bits = 8u * shape.bytes;
  u64 unsigned_max = bits == 64 ? ~u64(0) : (u64(1) << bits) - 1;
  u64 max = shape.is_signed ? unsigned_max >> 1 : unsigned_max;
  usize shortcut_digits = 2u * shape.bytes - (shape.is_signed ? 1 : 0);
  Outcome<u64> r = parse_any_radix<u64>(src, len, radix, shape.is_signed, max, shortcut_digits);
  return {r.bits, r.ok, r.kind};
}

Parsed128 parse_128(const u8* src, usize len, u32 radix, bool is_signed) {
  u128 max = is_signed ? ~u128(0) >> 1 : ~u128(0);
  usize shortcut_digits = is_signed ? 31 : 32;
  Outcome<u128> r = parse_any_radix<u128>(src, len, radix, is_signed, max, shortcut_digits);
  return {r.bits, r.ok, r.kind};
}

}  // namespace int_parse
}  // namespace nolm::core::num
