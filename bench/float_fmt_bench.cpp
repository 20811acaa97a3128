// binary64 to decimal text, per value, on the same 65,536 random values for
// every member: random significands with decimal magnitudes spread
// uniformly over 1e-7 .. 1e16 (the range where every form prints plain
// decimal digits, so the outputs have comparable lengths).
//
//   float/shortest   "{}" (shortest Display) into a stack buffer, beside
//                    std::to_chars shortest, double-conversion's ToShortest
//                    and snprintf("%.17g");
//   float/exp        "{:e}" (shortest LowerExp) beside std::to_chars
//                    scientific shortest and snprintf("%.16e");
//   float/precision6 "{:.6}" beside snprintf("%.6f").
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#if NOLM_BENCH_HAVE_DOUBLE_CONVERSION
#include <double-conversion/double-conversion.h>
#endif

#include "core/src/fmt/float.h"
#include "lang/prelude.h"
#include "support/ratio.h"

namespace {

constexpr size_t kValues = 65536;

// All cases index this one vector, so they format identical values. The seed fixes the generator's
// output, but the algorithm of uniform_real_distribution is left to the standard library, so the
// values may differ between implementations.
const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::vector<double> out;
    for (size_t i = 0; i < kValues; ++i) {
      // The remainder is 0 to 22, so e runs from -7 to 15. With a mantissa from 1 up to 10, the
      // magnitudes go from 1e-7 to just under 1e16.
      int e = static_cast<int>(rng() % 23) - 7;
      double x = mantissa(rng) * std::pow(10.0, e);
      // A further draw decides the sign: an odd number negates the value, so about half are
      // negative.
      out.push_back(rng() % 2 ? -x : x);
    }
    return out;
  }();
  return v;
}

// Collects the output in a fixed buffer, as the peers write into one.
struct BufferWriter {
  // write_str doesn't check the capacity, so the output must fit in 512 bytes. The values here
  // need far less: the longest shortest-form text is a sign, "0.", six zeros and 17 digits, 26
  // characters.
  char buf[512];
  size_t len = 0;
  // Formatting may deliver its text in several pieces; len carries the position from one to the
  // next.
  nolm::core::fmt::Result write_str(nolm::Str s) {
    std::memcpy(buf + len, s.ptr, s.len);
    len += s.len;
    return nolm::core::fmt::ok();
  }
};

void shortest_nolm(benchmark::State& state) {
  const std::vector<double>& v = values();
  size_t i = 0;
  for (auto _ : state) {
    // A new writer per iteration starts again at len 0. Its buf is left uninitialized, so no time
    // goes into clearing 512 bytes.
    BufferWriter w;
    auto r = nolm::core::fmt::write(nolm::core::fmt::as_write(w),
                                    NOLM_FORMAT_ARGS("{}", v[i++ % kValues]));
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(w.buf);
    benchmark::ClobberMemory();
  }
}

void shortest_to_chars(benchmark::State& state) {
  const std::vector<double>& v = values();
  char buf[64];
  char* p = buf;
  // Hiding where p points makes the compiler treat the buffer as visible elsewhere, so the
  // ClobberMemory in the loop keeps the writes to it.
  benchmark::DoNotOptimize(p);
  size_t i = 0;
  for (auto _ : state) {
    // Without a format argument to_chars picks the shorter of fixed and scientific notation, and
    // fixed on a tie. It writes no terminating null; r.ptr is one past the last character.
    std::to_chars_result r = std::to_chars(p, p + sizeof buf, v[i++ % kValues]);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::ClobberMemory();
  }
}

#if NOLM_BENCH_HAVE_DOUBLE_CONVERSION
void shortest_double_conversion(benchmark::State& state) {
  const std::vector<double>& v = values();
  // This is a reference to a shared converter, fetched once so that only the conversion is timed.
  const double_conversion::DoubleToStringConverter& conv =
      double_conversion::DoubleToStringConverter::EcmaScriptConverter();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // The builder writes into buf and starts at position 0 each time, so it must be made anew for
    // every value.
    double_conversion::StringBuilder sb(buf, sizeof buf);
    conv.ToShortest(v[i++ % kValues], &sb);
    benchmark::DoNotOptimize(sb.position());
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}
#endif

void shortest_snprintf(benchmark::State& state) {
  const std::vector<double>& v = values();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // Seventeen significant digits are enough to read any binary64 back exactly, but they are not
    // the shortest: 0.1 prints as 0.10000000000000001.
    int n = std::snprintf(buf, sizeof buf, "%.17g", v[i++ % kValues]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}

void exp_nolm(benchmark::State& state) {
  const std::vector<double>& v = values();
  size_t i = 0;
  for (auto _ : state) {
    BufferWriter w;
    auto r = nolm::core::fmt::write(nolm::core::fmt::as_write(w),
                                    NOLM_FORMAT_ARGS("{:e}", v[i++ % kValues]));
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(w.buf);
    benchmark::ClobberMemory();
  }
}

void exp_to_chars(benchmark::State& state) {
  const std::vector<double>& v = values();
  char buf[64];
  char* p = buf;
  benchmark::DoNotOptimize(p);
  size_t i = 0;
  for (auto _ : state) {
    // The scientific flag forces an exponent, and with no precision given the digits are still the
    // shortest that read back to the same value.
    std::to_chars_result r =
        std::to_chars(p, p + sizeof buf, v[i++ % kValues], std::chars_format::scientific);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::ClobberMemory();
  }
}

void exp_snprintf(benchmark::State& state) {
  const std::vector<double>& v = values();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // One digit before the point and 16 after make 17 significant digits, the same count as %.17g.
    int n = std::snprintf(buf, sizeof buf, "%.16e", v[i++ % kValues]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}

void precision6_nolm(benchmark::State& state) {
  const std::vector<double>& v = values();
  size_t i = 0;
  for (auto _ : state) {
    BufferWriter w;
    auto r = nolm::core::fmt::write(nolm::core::fmt::as_write(w),
                                    NOLM_FORMAT_ARGS("{:.6}", v[i++ % kValues]));
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(w.buf);
    benchmark::ClobberMemory();
  }
}

void precision6_snprintf(benchmark::State& state) {
  const std::vector<double>& v = values();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // Six digits follow the point whatever the magnitude, so 2.5e-7 prints as 0.000000, while
    // values near 1e16 need 16 digits before the point. With a sign that is 24 characters, well
    // inside buf.
    int n = std::snprintf(buf, sizeof buf, "%.6f", v[i++ % kValues]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}

// The double-conversion entry has the same condition as its function, so the group simply has one
// member fewer when the library is absent.
[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("float/shortest", "nolm", shortest_nolm);
  nolm_bench::add("float/shortest", "to_chars", shortest_to_chars);
#if NOLM_BENCH_HAVE_DOUBLE_CONVERSION
  nolm_bench::add("float/shortest", "double-conversion", shortest_double_conversion);
#endif
  nolm_bench::add("float/shortest", "snprintf %.17g", shortest_snprintf);
  nolm_bench::add("float/exp", "nolm", exp_nolm);
  nolm_bench::add("float/exp", "to_chars", exp_to_chars);
  nolm_bench::add("float/exp", "snprintf %.16e", exp_snprintf);
  nolm_bench::add("float/precision6", "nolm", precision6_nolm);
  nolm_bench::add("float/precision6", "snprintf %.6f", precision6_snprintf);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
