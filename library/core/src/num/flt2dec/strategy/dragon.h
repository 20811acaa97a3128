// Dragon4 digit generation on `Big32x40`: the always-correct slow path.
//
// The value and its interval ends are scaled by powers of two and ten into
// exact big integers over a common `scale`, and digits are produced by
// comparison with multiples of the scale, so every decision is exact.
#pragma once

#include "core/src/api.h"
#include "core/src/num/bignum.h"
#include "core/src/num/flt2dec/decoder.h"
#include "core/src/num/flt2dec/mod.h"
#include "core/src/primitive.h"

namespace nolm::core::num::flt2dec::strategy::dragon {

// Multiplies x by 10^n (n < 512): by 5^n from tables of powers of five,
// then by 2^n with one shift.
NOLM_API bignum::Big32x40& mul_pow10(bignum::Big32x40& x, usize n);

// Shortest digits into buf[0..buf_len) (buf_len >= MAX_SIG_DIGITS).
NOLM_API Digits format_shortest(const decoder::FiniteParts& d, u8* buf, usize buf_len);
// At most buf_len digits and none worth less than 10^limit, correctly
// rounded (half to even).
NOLM_API Digits format_exact(const decoder::FiniteParts& d, u8* buf, usize buf_len, i16 limit);

}  // namespace nolm::core::num::flt2dec::strategy::dragon
