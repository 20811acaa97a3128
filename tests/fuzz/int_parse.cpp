// Integer parsing, every width and signedness in every radix, against a
// checked loop in the target type itself: the same value, or the same
// error kind.
#include <string>

#include "core/src/num/int_parse.h"
#include "fuzz/fuzz.h"

namespace {

using nolm::core::num::IntErrorKind;

// std::is_signed_v does not know the 128-bit types in strict C++ modes.
template <class T>
constexpr bool is_signed = T(-1) < T(0);

int digit_of(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The reference: sign handling, then digit by digit in T, the first failure
// in reading order winning. Returns the kind of error, or -1 with `*out`.
template <class T>
int reference(const std::string& s, unsigned radix, T* out) {
  if (s.empty()) return int(IntErrorKind::Empty);
  size_t i = 0;
  bool negative = false;
  if (s.size() > 1 && (s[0] == '+' || (is_signed<T> && s[0] == '-'))) {
    negative = s[0] == '-';
    i = 1;
  }
  T v = 0;
  for (; i < s.size(); ++i) {
    const int d = digit_of(s[i]);
    if (d >= int(radix)) return int(IntErrorKind::InvalidDigit);
    const int overflow = negative ? int(IntErrorKind::NegOverflow) : int(IntErrorKind::PosOverflow);
    if (__builtin_mul_overflow(v, T(radix), &v)) return overflow;
    if (negative ? __builtin_sub_overflow(v, T(d), &v) : __builtin_add_overflow(v, T(d), &v)) {
      return overflow;
    }
  }
  *out = v;
  return -1;
}

template <class T>
void check(const std::string& s, unsigned radix) {
  T expected = 0;
  const int kind = reference<T>(s, radix, &expected);
  auto r = nolm::core::num::from_str_radix<T>(nolm::Str(s.data(), s.size()), radix);
  const std::string context = "text \"" + s + "\" radix " + std::to_string(radix) + " width " +
                              std::to_string(sizeof(T) * 8) +
                              (is_signed<T> ? " signed" : " unsigned");
  if (kind < 0) {
    FUZZ_CHECK(r.is_ok(), context);
    FUZZ_CHECK(r.value() == expected, context);
  } else {
    FUZZ_CHECK(r.is_err(), context);
    FUZZ_CHECK(int(r.error().kind()) == kind, context + ": kind " +
                                                  std::to_string(int(r.error().kind())) +
                                                  ", expected " + std::to_string(kind));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const unsigned radix = 2 + in.below(35);
  const std::string s = in.rest();
  check<signed char>(s, radix);
  check<unsigned char>(s, radix);
  check<short>(s, radix);
  check<unsigned short>(s, radix);
  check<int>(s, radix);
  check<unsigned>(s, radix);
  check<long long>(s, radix);
  check<unsigned long long>(s, radix);
  check<__int128>(s, radix);
  check<unsigned __int128>(s, radix);
  return 0;
}
