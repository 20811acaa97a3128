// The decimal exponent estimate of the exact digit generators.
#pragma once

#include "core/src/primitive.h"

namespace nolm::core::num::flt2dec::estimator {

// k with 10^(k-1) < mant * 2^exp <= 10^(k+1), from the bit length and
// floor(2^32 * log10 2) = 1292913986; never too large, at most one too small.
constexpr i16 estimate_scaling_factor(u64 mant, i16 exp) {
  u64 x = mant - 1;
  i64 nbits = x == 0 ? 0 : 64 - __builtin_clzll(x);
  return static_cast<i16>(((nbits + exp) * 1292913986) >> 32);
}

}  // namespace nolm::core::num::flt2dec::estimator
