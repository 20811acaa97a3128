// Integers from text: an optional sign and a run of digits in a radix from
// 2 to 36, into any integer type, with exact overflow detection.
//
//   from_ascii_radix<T>(bytes, radix)   bytes -> T or ParseIntError
//   from_str_radix<T>(text, radix)      the same on a text
//   from_str<T>(text)                   radix 10
//
// The rules, for a target type of B bytes:
//   - an empty input is `Empty`; a lone "+" or "-" is `InvalidDigit`;
//   - one leading "+" is dropped; signed types also take one leading "-".
//     For unsigned types the "-" stays and fails as an invalid digit;
//   - digits are "0"-"9", then "a"-"z" / "A"-"Z" for 10-35, each below the
//     radix; anything else (spaces too) is `InvalidDigit`;
//   - when the radix is at most 16 and there are at most 2B digits (2B - 1
//     for signed types), the value cannot overflow and is accumulated
//     without checks. Otherwise every step is checked, and the first failure
//     in reading order wins: at each digit, an invalid digit is reported
//     before an overflow of the multiplication at the same position, and an
//     overflow (`PosOverflow`, or `NegOverflow` for negative numbers) is
//     reported before any invalid digit further on;
//   - leading zeros are allowed; they only count towards the 2B limit.
// A radix outside [2, 36] panics at the caller's location with
// "from_ascii_radix: radix must lie in the range `[2, 36]` - found <radix>".
//
// The typed entry points are thin inline wrappers over two exported cores,
// one computing in 64 bits (every type up to 64 bits) and one in 128 bits.
// A core works on the magnitude and compares it with the type's limit
// (its maximum, or the magnitude of its minimum for negative numbers), which
// reports exactly what arithmetic in the type itself would. The 64-bit core
// reads decimal texts of up to 19 digits, which cannot overflow 64 bits,
// eight digits at a time and compares with the limit once; that gives the
// same answers as the checked loop (see int_parse.cpp).
#pragma once

#include <type_traits>

#include "core/src/api.h"
#include "core/src/fmt/num.h"
#include "core/src/num/error.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::core::num {

// The integer types that parse: every integer type but bool and the
// character types.
template <class T>
concept ParseableInteger = core::fmt::num::Integer<T>;

[[noreturn]] NOLM_API NOLM_COLD void from_ascii_radix_panic(
    u32 radix, const Location& loc = Location::caller());

namespace int_parse {

// The target of a parse: its width in bytes and signedness.
struct IntShape {
  u8 bytes;
  bool is_signed;
};

// A core's outcome: on success the value's two's-complement bits (to be
// truncated to the target type), otherwise the failure.
struct Parsed64 {
  u64 bits;
  bool ok;
  IntErrorKind kind;
};
struct Parsed128 {
  u128 bits;
  bool ok;
  IntErrorKind kind;
};
static_assert(sizeof(Parsed64) == 16);

// The cores; `radix` is in [2, 36] (the wrappers check it). `shape.bytes`
// is 1, 2, 4 or 8 for the 64-bit core.
NOLM_API Parsed64 parse_64(const u8* src, usize len, u32 radix, IntShape shape);
NOLM_API Parsed128 parse_128(const u8* src, usize len, u32 radix, bool is_signed);

// The value of the ASCII digit `c` in `radix` when it is below `radix`; any
// other result means "not a digit". The arithmetic wraps, so bytes below
// "0" and above the letters give large values.
constexpr u32 digit_value(u32 c, u32 radix) {
  if (radix <= 10 || c < u32(':')) return c - u32('0');
  return ((c - u32('A')) & ~u32(0x20)) + 10;
}

}  // namespace int_parse

template <ParseableInteger T>
inline Result<T, ParseIntError> from_ascii_radix(Slice<const u8> src, u32 radix,
                                                 const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(radix < 2 || radix > 36)) from_ascii_radix_panic(radix, loc);
  constexpr bool is_signed = core::fmt::num::is_signed_integer<T>;
  if constexpr (sizeof(T) <= 8) {
    int_parse::Parsed64 r =
        int_parse::parse_64(src.ptr, src.len, radix, {static_cast<u8>(sizeof(T)), is_signed});
    if (NOLM_LIKELY(r.ok)) return Ok(static_cast<T>(r.bits));
    return Err(ParseIntError{r.kind});
  } else {
    int_parse::Parsed128 r = int_parse::parse_128(src.ptr, src.len, radix, is_signed);
    if (NOLM_LIKELY(r.ok)) return Ok(static_cast<T>(r.bits));
    return Err(ParseIntError{r.kind});
  }
}

template <ParseableInteger T>
inline Result<T, ParseIntError> from_str_radix(Str src, u32 radix,
                                               const Location& loc = Location::caller()) {
  return from_ascii_radix<T>(Slice<const u8>(src.bytes(), src.len), radix, loc);
}

template <ParseableInteger T>
inline Result<T, ParseIntError> from_str(Str src) {
  return from_ascii_radix<T>(Slice<const u8>(src.bytes(), src.len), 10);
}

}  // namespace nolm::core::num
