#include "core/src/num/dec2flt/mod.h"

#include "core/src/fmt/builders.h"
#include "core/src/num/dec2flt/common.h"
#include "core/src/num/dec2flt/lemire.h"
#include "core/src/num/dec2flt/parse.h"
#include "core/src/num/dec2flt/slow.h"

namespace nolm::core::num::dec2flt {

namespace {

// The value of n when the fast path applies: n.mantissa and the power of ten
// are exact in the format, so a single operation rounds correctly. Exponents
// a little above the exact powers are handled by moving zeros into the
// mantissa while it stays exact ("disguised" fast path).
template <class F>
inline bool try_fast_path(const Number& n, typename F::Value& out) {
  if (n.many_digits || n.mantissa > F::MAX_MANTISSA_FAST_PATH ||
      n.exponent < F::MIN_EXPONENT_FAST_PATH || n.exponent > F::MAX_EXPONENT_DISGUISED_FAST_PATH)
    return false;
  if (n.exponent <= F::MAX_EXPONENT_FAST_PATH) {
    out = F::fast_path(n.mantissa, n.exponent);
    return true;
  }
  const i64 shift = n.exponent - F::MAX_EXPONENT_FAST_PATH;
  u64 m;
  if (__builtin_mul_overflow(n.mantissa, INT_POW10[shift], &m) || m > F::MAX_MANTISSA_FAST_PATH)
    return false;
  out = F::fast_path(m, F::MAX_EXPONENT_FAST_PATH);
  return true;
}

}  // namespace

template <class T>
result::Result<T, ParseFloatError> from_str(Str s) {
  using F = RawFloat<T>;
  using Bits = typename F::Bits;
  const u8* text = s.bytes();
  usize len = s.len;
  if (len == 0) return result::Err(ParseFloatError{FloatErrorKind::Empty});

  bool negative = false;
  if (*text == '-' || *text == '+') {
    negative = *text == '-';
    ++text;
    --len;
    if (len == 0) return result::Err(ParseFloatError{FloatErrorKind::Invalid});
  }

  option::Option<Number> parsed = parse::parse_number(text, len);
  if (NOLM_UNLIKELY(!parsed.is_some())) {
    Bits bits;
    switch (parse::parse_inf_nan(text, len)) {
      case 1:
        bits = F::INFINITY_BITS;
        break;
      case 2:
        bits = F::NAN_BITS;
        break;
      default:
        return result::Err(ParseFloatError{FloatErrorKind::Invalid});
    }
    if (negative) bits = static_cast<Bits>(bits | F::SIGN_MASK);
    return result::Ok(F::from_bits(bits));
  }
  const Number n = *parsed;

  typename F::Value value;
  if (try_fast_path<F>(n, value)) return result::Ok(negative ? F::negate(value) : value);

  BinaryResult fp = lemire::compute_float<F>(n.exponent, n.mantissa);
  // With more than 19 digits the true mantissa lies in [mantissa, mantissa
  // + 1): when the two ends convert differently, only the exact path knows.
  if (n.many_digits && fp.e >= 0 && fp != lemire::compute_float<F>(n.exponent, n.mantissa + 1))
    fp.e = -1;
  if (NOLM_UNLIKELY(fp.e < 0)) fp = slow::parse_long_mantissa<F>(text, len);

  Bits bits = static_cast<Bits>(fp.f | (static_cast<u64>(fp.e) << F::SIG_BITS));
  if (negative) bits = static_cast<Bits>(bits | F::SIGN_MASK);
  return result::Ok(F::from_bits(bits));
}

template NOLM_API result::Result<double, ParseFloatError> from_str<double>(Str);
template NOLM_API result::Result<float, ParseFloatError> from_str<float>(Str);
template NOLM_API result::Result<Binary16, ParseFloatError> from_str<Binary16>(Str);

core::fmt::Result display_parse_float_error(ParseFloatError e, core::fmt::Formatter& f) {
  return f.pad(e.kind == FloatErrorKind::Empty ? Str("cannot parse float from empty string")
                                               : Str("invalid float literal"));
}

core::fmt::Result debug_float_error_kind(FloatErrorKind k, core::fmt::Formatter& f) {
  return f.write_str(k == FloatErrorKind::Empty ? Str("Empty") : Str("Invalid"));
}

core::fmt::Result debug_parse_float_error(ParseFloatError e, core::fmt::Formatter& f) {
  return f.debug_struct("ParseFloatError").field("kind", e.kind).finish();
}

}  // namespace nolm::core::num::dec2flt
