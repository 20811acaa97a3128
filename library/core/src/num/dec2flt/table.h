// The powers of five of the Eisel-Lemire conversion: one 128-bit value per
// decimal exponent q from SMALLEST_POWER_OF_FIVE to LARGEST_POWER_OF_FIVE,
// stored as {high word, low word}.
//
//   q >= 0   5^q normalised so its top bit is bit 127, truncated to 128 bits
//   q < 0    2^k / 5^-q with k such that the quotient has exactly 128 bits,
//            rounded up for -27 <= q <= -1, truncated for q < -27
//
// The high word alone is a 64-bit approximation of 10^q (up to a power of
// two); the low word refines it when the first product is inconclusive. The
// definition lives in table.cpp, written by tools/dec2flt/gen_power_of_five.py
// from exact integer arithmetic.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::num::dec2flt {

inline constexpr i64 SMALLEST_POWER_OF_FIVE = -342;
inline constexpr i64 LARGEST_POWER_OF_FIVE = 308;
inline constexpr usize N_POWERS_OF_FIVE =
    static_cast<usize>(LARGEST_POWER_OF_FIVE - SMALLEST_POWER_OF_FIVE + 1);
static_assert(N_POWERS_OF_FIVE == 651);

// Entry q is POWER_OF_FIVE_128[q - SMALLEST_POWER_OF_FIVE].
extern NOLM_API const u64 POWER_OF_FIVE_128[N_POWERS_OF_FIVE][2];

}  // namespace nolm::core::num::dec2flt
