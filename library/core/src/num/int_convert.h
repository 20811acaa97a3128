// Checked conversions between integer types: `try_from<To>(v)` is v as a
// `To` when `To` can hold it, otherwise `TryFromIntError`. `IntLimits<T>`
// gives the range of any integer type, the 128-bit ones included.
#pragma once

#include "core/src/fmt/num.h"
#include "core/src/num/error.h"
#include "core/src/num/int_parse.h"
#include "core/src/primitive.h"
#include "core/src/result.h"

namespace nolm::core::num {

template <ParseableInteger T>
struct IntLimits {
  static constexpr bool is_signed = core::fmt::num::is_signed_integer<T>;
  static constexpr unsigned bits = 8 * sizeof(T);
  static constexpr T max = is_signed ? static_cast<T>(~u128(0) >> (129 - bits))
                                     : static_cast<T>(~u128(0) >> (128 - bits));
  static constexpr T min = is_signed ? static_cast<T>(-max - 1) : T(0);
};

// Whether `v` lies in the range of `To`.
template <ParseableInteger To, ParseableInteger From>
constexpr bool fits_in(From v) {
  if constexpr (core::fmt::num::is_signed_integer<From>) {
    if (v < 0) {
      if constexpr (!core::fmt::num::is_signed_integer<To>)
        return false;
      else
        return static_cast<i128>(v) >= static_cast<i128>(IntLimits<To>::min);
    }
  }
  return static_cast<u128>(v) <= static_cast<u128>(IntLimits<To>::max);
}

template <ParseableInteger To, ParseableInteger From>
inline Result<To, TryFromIntError> try_from(From v) {
  if (fits_in<To>(v)) return Ok(static_cast<To>(v));
  return Err(TryFromIntError{});
}

}  // namespace nolm::core::num
