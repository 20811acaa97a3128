#include "core/src/num/int_parse.h"

#include "core/src/panicking.h"
#include "lang/prelude.h"

namespace nolm::core::num {

void from_ascii_radix_panic(u32 radix, const Location& loc) {
  panicking::panic_fmt(
      NOLM_FORMAT_ARGS("from_ascii_radix: radix must lie in the range `[2, 36]` - found {}",
                       radix),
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

  U value = 0;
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
