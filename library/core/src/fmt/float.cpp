#include "core/src/fmt/float.h"

#include <bit>

#include "core/src/fmt/formatted.h"
#include "core/src/num/flt2dec/strategy/interval.h"

namespace nolm::core::fmt::floats {

namespace flt2dec = ::nolm::core::num::flt2dec;
namespace interval = ::nolm::core::num::flt2dec::strategy::interval;
using ::nolm::core::num::fmt::Formatted;
using ::nolm::core::num::fmt::Part;

namespace {

// Writes the formatted number. Without a width there is no padding to
// measure, and a short number goes out in one write from a stack copy
// rather than part by part; everything else goes through
// `pad_formatted_parts`.
inline Result finish(Formatter& f, const Formatted& out) {
  if (f.width().is_none()) {
    u8 text[64];
    Option<usize> n = out.write(text, sizeof text);
    if (n.is_some()) return f.write_str(Str(reinterpret_cast<const char*>(text), *n));
  }
  return f.pad_formatted_parts(out);
}

}  // namespace

Result float_to_decimal_common_exact(Formatter& f, const Decoded& v, Sign sign, usize frac_digits) {
  u8 buf[flt2dec::EXACT_BUF_LEN];
  Part parts[4];
  Formatted out = flt2dec::to_exact_fixed_str(v, sign, frac_digits, buf, sizeof buf, parts, 4);
  return finish(f, out);
}

Result float_to_decimal_common_shortest(Formatter& f, const Decoded& v, Sign sign,
                                        usize min_frac_digits) {
  u8 buf[flt2dec::MAX_SIG_DIGITS];
  Part parts[4];
  Formatted out = flt2dec::to_shortest_str(v, sign, min_frac_digits, buf, sizeof buf, parts, 4);
  return finish(f, out);
}

Result float_to_exponential_common_exact(Formatter& f, const Decoded& v, Sign sign, usize ndigits,
                                         bool upper) {
  u8 buf[flt2dec::EXACT_BUF_LEN];
  Part parts[6];
  Formatted out = flt2dec::to_exact_exp_str(v, sign, ndigits, upper, buf, sizeof buf, parts, 6);
  return finish(f, out);
}

Result float_to_exponential_common_shortest(Formatter& f, const Decoded& v, Sign sign, bool upper) {
  u8 buf[flt2dec::MAX_SIG_DIGITS];
  Part parts[6];
  Formatted out = flt2dec::to_shortest_exp_str(v, sign, upper, buf, sizeof buf, parts, 6);
  return finish(f, out);
}

namespace {

inline Sign sign_of(const Formatter& f) {
  return f.sign_plus() ? Sign::MinusPlus : Sign::Minus;
}

// Stores the 17 ASCII places of `a` at out[0..17).
inline void store_ascii17(u8* out, const interval::Ascii17& a) {
  __builtin_memcpy(out, &a.lo, 8);
  __builtin_memcpy(out + 8, &a.hi, 8);
  out[16] = a.last;
}

// The common case of shortest decimal output, no width and a value of
// moderate size: the same text as `digits_to_dec_str` lays out, written
// straight into one stack buffer from the digits held in registers (no
// digit buffer to copy from) and handed over in one write. None when the
// case does not apply.
inline Option<Result> fast_shortest_decimal(const Decoded& v, Formatter& f, usize min_frac) {
  if (v.category.kind != ::nolm::core::num::flt2dec::decoder::FloatCategory::Finite ||
      f.width().is_some()) {
    return None;
  }
  Option<interval::Decimal> dec = interval::to_decimal_opt(v.category.finite);
  if (dec.is_none()) return None;
  interval::Ascii17 a = interval::ascii17(*dec);
  usize len = dec->len;
  i16 exp = dec->exp;
  // At most sign, "0.", 24 zeros and 17 digits, or 40 digits and ".0".
  if (exp < -24 || exp > 40) {
    u8 digits[flt2dec::MAX_SIG_DIGITS];
    store_ascii17(digits, a);
    Part parts[4];
    Formatted out{flt2dec::determine_sign(sign_of(f), v), parts,
                  flt2dec::digits_to_dec_str(digits, len, exp, min_frac, parts, 4)};
    return f.pad_formatted_parts(out);
  }
  // Each piece is stored with a fixed size and the length then advanced by
  // the real count; later pieces overwrite the excess.
  u8 text[96];
  usize n = 0;
  if (v.negative) {
    text[n++] = '-';
  } else if (f.sign_plus()) {
    text[n++] = '+';
  }
  if (exp <= 0) {
    __builtin_memcpy(text + n, "0.000000000000000000000000", 26);
    n += 2 + static_cast<usize>(-exp);
    store_ascii17(text + n, a);
    n += len;
  } else if (static_cast<usize>(exp) < len) {
    // The point goes after e digits (1 <= e <= 16): bytes below e from the
    // digits, '.' at e, the digits one place later above it; the two
    // places past the sixteenth byte follow the same rule.
    usize e = static_cast<usize>(exp);
    u128 x = static_cast<u128>(a.lo) | (static_cast<u128>(a.hi) << 64);
    u32 bits = static_cast<u32>(8 * e);
    // Shifted in two steps so that e = 16 (all sixteen bytes below the
    // point) needs no shift by the full width.
    u128 below = ((u128{1} << (bits - 1)) << 1) - 1;
    u128 at = (u128{0xFF} << (bits - 1)) << 1;
    u128 dot = (u128{'.'} << (bits - 1)) << 1;
    u128 o = (x & below) | dot | ((x << 8) & ~(below | at));
    u64 lo = static_cast<u64>(o);
    u64 hi = static_cast<u64>(o >> 64);
    __builtin_memcpy(text + n, &lo, 8);
    __builtin_memcpy(text + n + 8, &hi, 8);
    text[n + 16] = e == 16 ? '.' : static_cast<u8>(a.hi >> 56);
    text[n + 17] = a.last;
    n += len + 1;
  } else {
    store_ascii17(text + n, a);  // zeros after the digits
    n += len;
    __builtin_memcpy(text + n, "0000000000000000000000000000000000000000", 40);
    n += static_cast<usize>(exp) - len;
    if (min_frac > 0) {
      text[n++] = '.';
      text[n++] = '0';  // min_frac is 0 or 1
    }
  }
  return f.write_str(Str(reinterpret_cast<const char*>(text), n));
}

// The common case of shortest exponential output, a finite non-zero value
// and no width: the text `digits_to_exp_str` lays out ("d", ".ddd" when
// there is more than one digit, "e" or "E", "-" for a negative exponent and
// the exponent's digits), written into one stack buffer from the digits
// held in registers. None when the case does not apply.
inline Option<Result> fast_shortest_exponential(const Decoded& v, bool upper, Formatter& f) {
  if (v.category.kind != ::nolm::core::num::flt2dec::decoder::FloatCategory::Finite ||
      f.width().is_some()) {
    return None;
  }
  Option<interval::Decimal> dec = interval::to_decimal_opt(v.category.finite);
  if (dec.is_none()) return None;
  interval::Ascii17 a = interval::ascii17(*dec);
  // Sign, 17 digits, ".", "e-" and at most five exponent digits.
  u8 text[32];
  usize n = 0;
  if (v.negative) {
    text[n++] = '-';
  } else if (f.sign_plus()) {
    text[n++] = '+';
  }
  text[n++] = static_cast<u8>(a.lo);
  if (dec->len > 1) {
    text[n] = '.';
    // Digits 2 to 17; the excess is overwritten below.
    u64 w1 = (a.lo >> 8) | (a.hi << 56);
    u64 w2 = (a.hi >> 8) | (static_cast<u64>(a.last) << 56);
    __builtin_memcpy(text + n + 1, &w1, 8);
    __builtin_memcpy(text + n + 9, &w2, 8);
    n += dec->len;
  }
  text[n++] = upper ? 'E' : 'e';
  i32 e = static_cast<i32>(dec->exp) - 1;
  if (e < 0) {
    text[n++] = '-';
    e = -e;
  }
  u32 u = static_cast<u32>(e);
  usize w = u < 10 ? 1 : u < 100 ? 2 : u < 1000 ? 3 : u < 10000 ? 4 : 5;
  for (usize i = w; i > 0; --i) {
    text[n + i - 1] = static_cast<u8>('0' + u % 10);
    u /= 10;
  }
  n += w;
  return f.write_str(Str(reinterpret_cast<const char*>(text), n));
}

Result display_decoded(const Decoded& v, Formatter& f) {
  Option<u16> p = f.precision();
  if (p.is_some()) return float_to_decimal_common_exact(f, v, sign_of(f), *p);
  Option<Result> fast = fast_shortest_decimal(v, f, 0);
  if (fast.is_some()) return *fast;
  return float_to_decimal_common_shortest(f, v, sign_of(f), 0);
}

Result debug_decoded(const Decoded& v, bool exponential_form, Formatter& f) {
  Option<u16> p = f.precision();
  if (p.is_some()) return float_to_decimal_common_exact(f, v, sign_of(f), *p);
  if (exponential_form) {
    Option<Result> fast = fast_shortest_exponential(v, false, f);
    if (fast.is_some()) return *fast;
    return float_to_exponential_common_shortest(f, v, sign_of(f), false);
  }
  Option<Result> fast = fast_shortest_decimal(v, f, 1);
  if (fast.is_some()) return *fast;
  return float_to_decimal_common_shortest(f, v, sign_of(f), 1);
}

Result exponential_decoded(const Decoded& v, bool upper, Formatter& f) {
  Option<u16> p = f.precision();
  // One integral digit and p fraction digits.
  if (p.is_some()) return float_to_exponential_common_exact(f, v, sign_of(f), usize{*p} + 1, upper);
  Option<Result> fast = fast_shortest_exponential(v, upper, f);
  if (fast.is_some()) return *fast;
  return float_to_exponential_common_shortest(f, v, sign_of(f), upper);
}

// Debug's choice of the exponential form; NaN fails both tests.
template <class T>
inline bool wants_exponential(T v) {
  T a = v < 0 ? -v : v;
  return (a != 0 && a < static_cast<T>(1e-4)) || a >= static_cast<T>(1e16);
}
inline bool wants_exponential(::nolm::core::num::f16 v) {
  // Non-negative binary16 values order as their bit patterns. 0x068E is
  // binary16's nearest value to 1e-4 (0.00010001659393310547); 1e16 rounds to
  // infinity (0x7C00). NaN is above 0x7C00.
  u16 a = v.bits & 0x7FFF;
  if (a > 0x7C00) return false;
  return (a != 0 && a < 0x068E) || a == 0x7C00;
}

}  // namespace

Result display(double v, Formatter& f) {
  return display_decoded(flt2dec::decoder::decode(v), f);
}
Result display(float v, Formatter& f) {
  return display_decoded(flt2dec::decoder::decode(v), f);
}
Result display(::nolm::core::num::f16 v, Formatter& f) {
  return display_decoded(flt2dec::decoder::decode(v), f);
}

Result debug(double v, Formatter& f) {
  return debug_decoded(flt2dec::decoder::decode(v), wants_exponential(v), f);
}
Result debug(float v, Formatter& f) {
  return debug_decoded(flt2dec::decoder::decode(v), wants_exponential(v), f);
}
Result debug(::nolm::core::num::f16 v, Formatter& f) {
  return debug_decoded(flt2dec::decoder::decode(v), wants_exponential(v), f);
}

Result exponential(double v, bool upper, Formatter& f) {
  return exponential_decoded(flt2dec::decoder::decode(v), upper, f);
}
Result exponential(float v, bool upper, Formatter& f) {
  return exponential_decoded(flt2dec::decoder::decode(v), upper, f);
}
Result exponential(::nolm::core::num::f16 v, bool upper, Formatter& f) {
  return exponential_decoded(flt2dec::decoder::decode(v), upper, f);
}

}  // namespace nolm::core::fmt::floats
