// Shortest float formatting (Display and Debug of binary64 and binary32):
// the text reads back to the same bits with strtod/strtof, and has no more
// significant digits than needed: the correctly rounded text with one digit
// fewer reads back to another value.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "fuzz/fuzz.h"
#include "lang/prelude.h"

namespace {

namespace fmt = nolm::core::fmt;

struct AppendWriter {
  std::string out;
  fmt::Result write_str(nolm::Str s) {
    out.append(s.ptr, s.len);
    return fmt::ok();
  }
};

template <class T>
std::string display(T v) {
  AppendWriter w;
  FUZZ_CHECK(fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{}", v)).is_ok());
  return w.out;
}

template <class T>
std::string debug(T v) {
  AppendWriter w;
  FUZZ_CHECK(fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{:?}", v)).is_ok());
  return w.out;
}

// Significant digits of a decimal text: the mantissa's digits without
// leading and trailing zeros.
size_t significant_digits(const std::string& s) {
  std::string digits;
  for (char c : s) {
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  const size_t last = digits.find_last_not_of('0');
  return last - first + 1;
}

template <class T>
T read_back(const std::string& s) {
  if constexpr (sizeof(T) == 8) {
    return strtod(s.c_str(), nullptr);
  } else {
    return strtof(s.c_str(), nullptr);
  }
}

template <class T>
bool same_bits(T a, T b) {
  return memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
void check(T v) {
  if (isnan(v)) {
    FUZZ_CHECK(display(v) == "NaN");
    return;
  }
  if (isinf(v)) {
    FUZZ_CHECK(display(v) == (v < 0 ? "-inf" : "inf"));
    return;
  }
  char bits[64];
  snprintf(bits, sizeof bits, "%a", double(v));
  for (const std::string& s : {display(v), debug(v)}) {
    const std::string context = s + " for " + bits;
    FUZZ_CHECK(same_bits(read_back<T>(s), v), context);
    const size_t n = significant_digits(s);
    if (v == 0) {
      FUZZ_CHECK(n == 0, context);
      continue;
    }
    FUZZ_CHECK(n >= 1, context);
    if (n >= 2) {
      char shorter[64];
      snprintf(shorter, sizeof shorter, "%.*e", int(n) - 2, double(v));
      FUZZ_CHECK(!same_bits(read_back<T>(shorter), v), context + ": " + shorter + " is shorter");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  while (!in.empty()) {
    const uint64_t b = in.u64();
    check(__builtin_bit_cast(double, b));
    check(__builtin_bit_cast(float, uint32_t(b)));
  }
  return 0;
}
