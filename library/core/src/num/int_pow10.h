// 10^i as 64-bit integers, i = 0..19 (every power of ten a u64 holds),
// shared by decimal-to-float parsing and float-to-decimal output.
#pragma once

#include "core/src/primitive.h"

namespace nolm::core::num {

// The index is the exponent, so INT_POW10[3] is 1000, and an index above 19 reads past the end.
// The last entry, 10^19, is below the u64 maximum of about 1.8 * 10^19 but above the i64 maximum
// of about 9.2 * 10^18, so it needs the unsigned suffix.
inline constexpr u64 INT_POW10[] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull,
                                    10000000000000000000ull};
// The array takes its length from the initializer, so this catches a dropped or extra entry,
// though not a wrong value.
static_assert(sizeof(INT_POW10) / sizeof(INT_POW10[0]) == 20);

}  // namespace nolm::core::num
