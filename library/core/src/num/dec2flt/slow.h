// The slow path of float parsing: exact conversion through `DecimalSeq`
// for the inputs the Eisel-Lemire conversion cannot decide.
//
// The decimal is scaled by powers of two into [1/2, 1) while the binary
// exponent is counted (right shifts for large numbers, left shifts for
// small ones, at most 60 bits per step, chosen so that each step moves the
// decimal point by about one digit group), then shifted so its integer part
// holds SIG_BITS + 1 bits and rounded to nearest, ties to even. Subnormal
// results come from shifting further right until the exponent is the
// format's smallest.
#pragma once

#include "core/src/api.h"
#include "core/src/num/dec2flt/common.h"
#include "core/src/primitive.h"

namespace nolm::core::num::dec2flt::slow {

// The nearest value of format `F` (a RawFloat) to the text of a number that
// parse::parse_number accepted (sign removed). Instantiated for the three
// formats.
template <class F>
NOLM_API BinaryResult parse_long_mantissa(const u8* text, usize len);

}  // namespace nolm::core::num::dec2flt::slow
