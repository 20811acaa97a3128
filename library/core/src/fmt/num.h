// Display, Debug and the radix forms of the fixed-width integer types.
//
// Every width shares two out-of-line routines: decimal of a magnitude with a
// sign flag, and the power-of-two radixes of the value's bit pattern
// (negative numbers print in two's complement of their own width). Debug
// prints decimal, or hexadecimal under `x?` / `X?`.
#pragma once

#include <type_traits>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "lang/traits.h"

namespace nolm::core::fmt {

namespace num {
NOLM_API Result fmt_u64(u64 magnitude, bool is_nonnegative, Formatter& f);
NOLM_API Result fmt_u128(u128 magnitude, bool is_nonnegative, Formatter& f);

enum class Radix : u8 { Binary = 1, Octal = 3, LowerHex = 4, UpperHex = 5 };
NOLM_API Result fmt_radix_u64(u64 bits, Radix radix, Formatter& f);
NOLM_API Result fmt_radix_u128(u128 bits, Radix radix, Formatter& f);

template <class T>
concept Integer = (::std::is_integral_v<T> || ::std::is_same_v<T, u128> ||
                   ::std::is_same_v<T, i128>) &&
                  !::std::is_same_v<T, bool> && !::std::is_same_v<T, char> &&
                  !::std::is_same_v<T, char8_t> && !::std::is_same_v<T, char16_t> &&
                  !::std::is_same_v<T, char32_t> && !::std::is_same_v<T, wchar_t>;

template <class T>
inline constexpr bool is_signed_integer = ::std::is_same_v<T, i128> || ::std::is_signed_v<T>;

template <class T>
Result display(T v, Formatter& f) {
  if constexpr (is_signed_integer<T>) {
    bool nonneg = v >= 0;
    if constexpr (sizeof(T) == 16) {
      u128 m = nonneg ? static_cast<u128>(v) : u128(0) - static_cast<u128>(v);
      return fmt_u128(m, nonneg, f);
    } else {
      u64 m = nonneg ? static_cast<u64>(v) : u64(0) - static_cast<u64>(static_cast<i64>(v));
      return fmt_u64(m, nonneg, f);
    }
  } else if constexpr (sizeof(T) == 16) {
    return fmt_u128(v, true, f);
  } else {
    return fmt_u64(v, true, f);
  }
}

template <class T>
Result radix(T v, Radix r, Formatter& f) {
  if constexpr (sizeof(T) == 16) {
    return fmt_radix_u128(static_cast<u128>(v), r, f);
  } else {
    using U = ::std::make_unsigned_t<T>;
    return fmt_radix_u64(static_cast<u64>(static_cast<U>(v)), r, f);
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

}  // namespace nolm::core::fmt
