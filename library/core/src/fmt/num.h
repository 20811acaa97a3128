// Formatting of the fixed-width integer types: Display, Debug, the radix
// forms (LowerHex, UpperHex, Octal, Binary), the exponential forms
// (LowerExp, UpperExp) and the formatter-free buffer form `format_into`.
//
// Widths share out-of-line routines by size: 8-, 16- and 32-bit values use
// the 32-bit decimal writer, 64-bit and machine-word values the 64-bit one,
// 128-bit values their own. Signed values pass their magnitude (the wrapping
// negation of the bits, so the most negative value prints correctly) and a
// sign flag. The radix forms print the bit pattern of the value's own width:
// negative numbers appear in two's complement ("ff" for an 8-bit -1), and
// there is never a sign. Debug prints decimal, or hexadecimal under `x?` /
// `X?`.
//
// Decimal digits come four at a time from one division step and two at a
// time from a table of the pairs "00" to "99"; every division by a constant
// (10, 100, 10^4, 10^8, 10^16) is a multiplication by its reciprocal. Nothing
// here allocates: the digits are built in stack buffers sized for the widest
// value of each type, or in the caller's `NumBuffer`.
#pragma once

#include <type_traits>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::fmt {

namespace num {

// Decimal text of a magnitude, padded through `Formatter::pad_integral` with
// "-" in front when `is_nonnegative` is false.
NOLM_API Result fmt_u32(u32 magnitude, bool is_nonnegative, Formatter& f);
NOLM_API Result fmt_u64(u64 magnitude, bool is_nonnegative, Formatter& f);
NOLM_API Result fmt_u128(u128 magnitude, bool is_nonnegative, Formatter& f);

// The power-of-two radix forms of a bit pattern, padded through
// `pad_integral` (non-negative, with the radix prefix under `#`).
//
//   radix     digits              prefix
//   Binary    "01"                "0b"
//   Octal     "01234567"          "0o"
//   LowerHex  "0123456789abcdef"  "0x"
//   UpperHex  "0123456789ABCDEF"  "0x"
enum class Radix : u8 { Binary, Octal, LowerHex, UpperHex };
NOLM_API Result fmt_radix_u64(u64 bits, Radix radix, Formatter& f);
NOLM_API Result fmt_radix_u128(u128 bits, Radix radix, Formatter& f);

// The exponential form of a magnitude: "1.2e3" for 1200, "E" as the letter
// when `upper`. With a precision p the mantissa has exactly p digits after
// the point (rounded half to even, or extended with zeros); without one it
// has no trailing zeros. The exponent has no sign and no leading zero.
NOLM_API Result exp_u64(Formatter& f, u64 n, bool is_nonnegative, bool upper);
NOLM_API Result exp_u128(Formatter& f, u128 n, bool is_nonnegative, bool upper);

// The caller-owned buffer of `format_into`: room for the decimal text of any
// integer up to 128 bits with its sign (39 digits and "-").
struct NumBuffer {
  char bytes[40];
};
static_assert(sizeof(NumBuffer) == 40);

// Writes the decimal text of a magnitude, with "-" first when
// `is_nonnegative` is false, at the end of `buf` and returns a view of it.
NOLM_API Str format_u32_into(u32 magnitude, bool is_nonnegative, NumBuffer& buf);
NOLM_API Str format_u64_into(u64 magnitude, bool is_nonnegative, NumBuffer& buf);
NOLM_API Str format_u128_into(u128 magnitude, bool is_nonnegative, NumBuffer& buf);

// The types formatted as numbers: the integers other than bool and the
// character types (a `char32_t` is a character, see builtins.h).
template <class T>
concept Integer = (::std::is_integral_v<T> || ::std::is_same_v<T, u128> ||
                   ::std::is_same_v<T, i128>)&&!::std::is_same_v<T, bool> &&
                  !::std::is_same_v<T, char> && !::std::is_same_v<T, char8_t> &&
                  !::std::is_same_v<T, char16_t> && !::std::is_same_v<T, char32_t> &&
                  !::std::is_same_v<T, wchar_t>;

template <class T>
inline constexpr bool is_signed_integer = ::std::is_same_v<T, i128> || ::std::is_signed_v<T>;

namespace internal {

// The unsigned type whose routines serve T: u32 up to 32 bits, then u64 and
// u128.
template <class T>
using Carrier =
    ::std::conditional_t<sizeof(T) <= 4, u32, ::std::conditional_t<sizeof(T) <= 8, u64, u128>>;

// The magnitude of v in T's carrier and whether v is non-negative. The
// negation wraps, so the most negative value keeps its magnitude.
template <class T>
struct Magnitude {
  Carrier<T> value;
  bool is_nonnegative;
};
template <class T>
constexpr Magnitude<T> magnitude(T v) {
  using C = Carrier<T>;
  if constexpr (is_signed_integer<T>) {
    // Sign-extend to the carrier's width first, then negate in unsigned
    // arithmetic.
    using S =
        ::std::conditional_t<sizeof(C) == 4, i32, ::std::conditional_t<sizeof(C) == 8, i64, i128>>;
    C bits = static_cast<C>(static_cast<S>(v));
    bool nonneg = v >= 0;
    return {nonneg ? bits : C(0) - bits, nonneg};
  } else {
    return {static_cast<C>(v), true};
  }
}

// The bits of v as an unsigned number of T's own width.
template <class T>
constexpr auto radix_bits(T v) {
  if constexpr (sizeof(T) == 16) {
    return static_cast<u128>(v);
  } else {
    using U = ::std::make_unsigned_t<T>;
    return static_cast<u64>(static_cast<U>(v));
  }
}

}  // namespace internal

template <Integer T>
Result display(T v, Formatter& f) {
  auto m = internal::magnitude(v);
  if constexpr (sizeof(T) <= 4) {
    return fmt_u32(m.value, m.is_nonnegative, f);
  } else if constexpr (sizeof(T) <= 8) {
    return fmt_u64(m.value, m.is_nonnegative, f);
  } else {
    return fmt_u128(m.value, m.is_nonnegative, f);
  }
}

template <Integer T>
Result radix(T v, Radix r, Formatter& f) {
  if constexpr (sizeof(T) == 16) {
    return fmt_radix_u128(internal::radix_bits(v), r, f);
  } else {
    return fmt_radix_u64(internal::radix_bits(v), r, f);
  }
}

template <Integer T>
Result exponential(T v, bool upper, Formatter& f) {
  auto m = internal::magnitude(v);
  if constexpr (sizeof(T) == 16) {
    return exp_u128(f, m.value, m.is_nonnegative, upper);
  } else {
    return exp_u64(f, m.value, m.is_nonnegative, upper);
  }
}

// The decimal text of v (with "-" first when negative) at the end of `buf`.
template <Integer T>
Str format_into(T v, NumBuffer& buf) {
  auto m = internal::magnitude(v);
  if constexpr (sizeof(T) <= 4) {
    return format_u32_into(m.value, m.is_nonnegative, buf);
  } else if constexpr (sizeof(T) <= 8) {
    return format_u64_into(m.value, m.is_nonnegative, buf);
  } else {
    return format_u128_into(m.value, m.is_nonnegative, buf);
  }
}

}  // namespace num

template <num::Integer T>
struct Display<T> {
  static Result fmt(const T& v, Formatter& f) { return num::display(v, f); }
};
template <num::Integer T>
struct Debug<T> {
  static Result fmt(const T& v, Formatter& f) {
    if (f.debug_lower_hex()) return num::radix(v, num::Radix::LowerHex, f);
    if (f.debug_upper_hex()) return num::radix(v, num::Radix::UpperHex, f);
    return num::display(v, f);
  }
};
template <num::Integer T>
struct LowerHex<T> {
  static Result fmt(const T& v, Formatter& f) { return num::radix(v, num::Radix::LowerHex, f); }
};
template <num::Integer T>
struct UpperHex<T> {
  static Result fmt(const T& v, Formatter& f) { return num::radix(v, num::Radix::UpperHex, f); }
};
template <num::Integer T>
struct Octal<T> {
  static Result fmt(const T& v, Formatter& f) { return num::radix(v, num::Radix::Octal, f); }
};
template <num::Integer T>
struct Binary<T> {
  static Result fmt(const T& v, Formatter& f) { return num::radix(v, num::Radix::Binary, f); }
};
template <num::Integer T>
struct LowerExp<T> {
  static Result fmt(const T& v, Formatter& f) { return num::exponential(v, false, f); }
};
template <num::Integer T>
struct UpperExp<T> {
  static Result fmt(const T& v, Formatter& f) { return num::exponential(v, true, f); }
};

}  // namespace nolm::core::fmt
