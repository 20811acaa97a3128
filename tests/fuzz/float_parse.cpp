// Float parsing against glibc: a text of the accepted grammar parses to
// exactly the bits strtod/strtof give (binary16 against the exact reference
// of the unit tests, built on strtod), and every other text is refused.
#include <math.h>
#include <strings.h>

#include <string>

#include "core/num/dec2flt/reference.h"
#include "core/src/num/dec2flt/mod.h"
#include "fuzz/fuzz.h"

namespace {

namespace dec2flt = nolm::core::num::dec2flt;
using dec2flt_test::bits_of;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

enum class Shape { Invalid, Decimal, Special };

// The accepted grammar: [+-] then digits [. digits] [exp] with at least
// one digit, or inf / infinity / nan in any case.
Shape shape_of(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::string body = s.substr(i);
  if (strcasecmp(body.c_str(), "inf") == 0 || strcasecmp(body.c_str(), "infinity") == 0 ||
      strcasecmp(body.c_str(), "nan") == 0) {
    return body.size() == s.size() - i && body.find('\0') == std::string::npos ? Shape::Special
                                                                               : Shape::Invalid;
  }
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return Shape::Invalid;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return Shape::Invalid;
  }
  return i == s.size() ? Shape::Decimal : Shape::Invalid;
}

template <class T, class Bits>
void check_same(const std::string& s, T got, T expected) {
  if (isnan(expected)) {
    FUZZ_CHECK(isnan(got), s);
    FUZZ_CHECK(signbit(got) == signbit(expected), s);
  } else {
    FUZZ_CHECK(bits_of(got) == bits_of(expected), s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  const nolm::Str text(s.data(), s.size());
  const Shape shape = shape_of(s);

  auto d = dec2flt::from_str<double>(text);
  auto f = dec2flt::from_str<float>(text);
  auto h = dec2flt::from_str<dec2flt::Binary16>(text);
  if (shape == Shape::Invalid) {
    const auto kind = s.empty() ? dec2flt::FloatErrorKind::Empty : dec2flt::FloatErrorKind::Invalid;
    FUZZ_CHECK(d.is_err() && d.error().kind == kind, s);
    FUZZ_CHECK(f.is_err() && f.error().kind == kind, s);
    FUZZ_CHECK(h.is_err() && h.error().kind == kind, s);
    return 0;
  }
  FUZZ_CHECK(d.is_ok() && f.is_ok() && h.is_ok(), s);

  // strtod reads the same grammar (and more); the whole text must be used.
  char* end = nullptr;
  const double sd = strtod(s.c_str(), &end);
  FUZZ_CHECK(end == s.c_str() + s.size(), s);
  const float sf = strtof(s.c_str(), nullptr);
  check_same<double, uint64_t>(s, d.value(), sd);
  check_same<float, uint32_t>(s, f.value(), sf);

  const uint16_t got16 = __builtin_bit_cast(uint16_t, h.value());
  if (shape == Shape::Decimal) {
    FUZZ_CHECK(got16 == dec2flt_test::reference_binary16(s), s);
  } else {
    // inf and nan keep their sign; any NaN pattern will do.
    const bool negative = s[0] == '-';
    FUZZ_CHECK((got16 >> 15) == (negative ? 1 : 0), s);
    const bool nan = (got16 & 0x7C00) == 0x7C00 && (got16 & 0x3FF) != 0;
    FUZZ_CHECK(nan == isnan(sd), s);
  }
  return 0;
}
