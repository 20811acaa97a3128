// `Ordering`: the result of a three-way comparison.
//
// The values are -1, 0 and 1, so `static_cast<int>(o) < 0` reads as
// "less". `then` chains comparisons: the first unequal one decides.
#pragma once

#include "core/src/primitive.h"

namespace nolm::core::cmp {

enum class Ordering : i8 { Less = -1, Equal = 0, Greater = 1 };

constexpr Ordering then(Ordering first, Ordering second) {
  return first == Ordering::Equal ? second : first;
}

// Three-way comparison of two values with `<`.
template <class T>
constexpr Ordering compare(const T& a, const T& b) {
  if (a < b) return Ordering::Less;
  if (b < a) return Ordering::Greater;
  return Ordering::Equal;
}

// Unsigned byte order, a shorter span first on a common prefix.
inline Ordering compare_bytes(const u8* a, usize a_len, const u8* b, usize b_len) {
  const usize n = a_len < b_len ? a_len : b_len;
  const int c = n == 0 ? 0 : __builtin_memcmp(a, b, n);
  if (c != 0) return c < 0 ? Ordering::Less : Ordering::Greater;
  return compare(a_len, b_len);
}

}  // namespace nolm::core::cmp

namespace nolm {
using core::cmp::Ordering;
}
