// Integer square roots and logarithms, and arithmetic that panics on
// overflow, for every integer type.
//
//   isqrt(v)          floor of the square root; a negative v panics with
//                     "argument of integer square root cannot be negative"
//   ilog2(v), ilog10(v)
//                     floor of the logarithm; v <= 0 panics with
//                     "argument of integer logarithm must be positive"
//   checked_isqrt, checked_ilog2, checked_ilog10
//                     the same, none instead of the panic
//   strict_add, strict_sub, strict_mul, strict_div, strict_rem,
//   strict_neg, strict_shl, strict_shr
//                     the operation, or its overflow panic ("attempt to add
//                     with overflow", ...; a zero divisor is "attempt to
//                     divide by zero" / "attempt to calculate the remainder
//                     with a divisor of zero")
//
// Every panic reports the caller's location.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/num.h"
#include "core/src/num/int_convert.h"
#include "core/src/num/int_parse.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"

namespace nolm::core::num {

namespace int_sqrt {
[[noreturn]] NOLM_API NOLM_COLD void panic_for_negative_argument(
    const Location& loc = Location::caller());

// floor(sqrt(n)) of an unsigned n, by Newton's iteration from a power of
// two at or above the root: the iterates fall strictly until they reach the
// floor of the root.
template <class U>
constexpr U isqrt_unsigned(U n) {
  if (n < 2) return n;
  unsigned width = 0;
  for (U m = n; m != 0; m >>= 1) ++width;
  U x = U(1) << ((width + 1) / 2);
  for (;;) {
    U y = (x + n / x) / 2;
    if (y >= x) return x;
    x = y;
  }
}
}  // namespace int_sqrt

namespace int_log10 {
[[noreturn]] NOLM_API NOLM_COLD void panic_for_nonpositive_argument(
    const Location& loc = Location::caller());
}

namespace internal {
template <class T>
using Unsigned = ::std::conditional_t<
    sizeof(T) == 16, u128,
    ::std::conditional_t<
        sizeof(T) == 8, u64,
        ::std::conditional_t<sizeof(T) == 4, u32, ::std::conditional_t<sizeof(T) == 2, u16, u8>>>>;

template <class U>
constexpr u32 floor_log2(U n) {
  u32 r = 0;
  while (n >>= 1) ++r;
  return r;
}
template <class U>
constexpr u32 floor_log10(U n) {
  u32 r = 0;
  while (n >= 10) {
    n /= 10;
    ++r;
  }
  return r;
}
}  // namespace internal

template <ParseableInteger T>
constexpr Option<T> checked_isqrt(T v) {
  if constexpr (core::fmt::num::is_signed_integer<T>)
    if (v < 0) return None;
  return static_cast<T>(int_sqrt::isqrt_unsigned(static_cast<internal::Unsigned<T>>(v)));
}

template <ParseableInteger T>
constexpr T isqrt(T v, const Location& loc = Location::caller()) {
  if constexpr (core::fmt::num::is_signed_integer<T>)
    if (NOLM_UNLIKELY(v < 0)) int_sqrt::panic_for_negative_argument(loc);
  return static_cast<T>(int_sqrt::isqrt_unsigned(static_cast<internal::Unsigned<T>>(v)));
}

template <ParseableInteger T>
constexpr Option<u32> checked_ilog2(T v) {
  if (v <= 0) return None;
  return internal::floor_log2(static_cast<internal::Unsigned<T>>(v));
}

template <ParseableInteger T>
constexpr Option<u32> checked_ilog10(T v) {
  if (v <= 0) return None;
  return internal::floor_log10(static_cast<internal::Unsigned<T>>(v));
}

template <ParseableInteger T>
constexpr u32 ilog2(T v, const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(v <= 0)) int_log10::panic_for_nonpositive_argument(loc);
  return internal::floor_log2(static_cast<internal::Unsigned<T>>(v));
}

template <ParseableInteger T>
constexpr u32 ilog10(T v, const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(v <= 0)) int_log10::panic_for_nonpositive_argument(loc);
  return internal::floor_log10(static_cast<internal::Unsigned<T>>(v));
}

// The arithmetic below works in T itself; the builtins detect overflow for
// every width, the 128-bit types included.
template <ParseableInteger T>
constexpr T strict_add(T a, T b, const Location& loc = Location::caller()) {
  T r;
  if (NOLM_UNLIKELY(__builtin_add_overflow(a, b, &r)))
    panicking::panic_const::panic_const_add_overflow(loc);
  return r;
}

template <ParseableInteger T>
constexpr T strict_sub(T a, T b, const Location& loc = Location::caller()) {
  T r;
  if (NOLM_UNLIKELY(__builtin_sub_overflow(a, b, &r)))
    panicking::panic_const::panic_const_sub_overflow(loc);
  return r;
}

template <ParseableInteger T>
constexpr T strict_mul(T a, T b, const Location& loc = Location::caller()) {
  T r;
  if (NOLM_UNLIKELY(__builtin_mul_overflow(a, b, &r)))
    panicking::panic_const::panic_const_mul_overflow(loc);
  return r;
}

template <ParseableInteger T>
constexpr T strict_div(T a, T b, const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(b == 0)) panicking::panic_const::panic_const_div_by_zero(loc);
  if constexpr (core::fmt::num::is_signed_integer<T>)
    if (NOLM_UNLIKELY(a == IntLimits<T>::min && b == T(-1)))
      panicking::panic_const::panic_const_div_overflow(loc);
  return static_cast<T>(a / b);
}

template <ParseableInteger T>
constexpr T strict_rem(T a, T b, const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(b == 0)) panicking::panic_const::panic_const_rem_by_zero(loc);
  if constexpr (core::fmt::num::is_signed_integer<T>)
    if (NOLM_UNLIKELY(a == IntLimits<T>::min && b == T(-1)))
      panicking::panic_const::panic_const_rem_overflow(loc);
  return static_cast<T>(a % b);
}

// Negation overflows for the minimum of a signed type and for every
// non-zero value of an unsigned one.
template <ParseableInteger T>
constexpr T strict_neg(T a, const Location& loc = Location::caller()) {
  T r;
  if (NOLM_UNLIKELY(__builtin_sub_overflow(T(0), a, &r)))
    panicking::panic_const::panic_const_neg_overflow(loc);
  return r;
}

// A shift by the width of T or more overflows.
template <ParseableInteger T>
constexpr T strict_shl(T a, u32 shift, const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(shift >= 8 * sizeof(T))) panicking::panic_const::panic_const_shl_overflow(loc);
  return static_cast<T>(static_cast<internal::Unsigned<T>>(a) << shift);
}

template <ParseableInteger T>
constexpr T strict_shr(T a, u32 shift, const Location& loc = Location::caller()) {
  if (NOLM_UNLIKELY(shift >= 8 * sizeof(T))) panicking::panic_const::panic_const_shr_overflow(loc);
  return static_cast<T>(a >> shift);
}

}  // namespace nolm::core::num
