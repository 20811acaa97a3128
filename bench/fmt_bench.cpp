// Formatting text arguments into an owned string: NOLM_FORMAT into a String,
// fmt::format into a std::string, and snprintf into a stack buffer copied
// into a std::string. Each iteration builds and drops one string, so the
// figures include the allocation and the release.
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lang/prelude.h"
#include "support/ratio.h"

namespace {

using nolm::Str;

// Long enough that the result leaves std::string's inline buffer.
constexpr const char* kFirst = "alpha";
// With the single spaces between them the three words make 5 + 1 + 10 + 1 + 13 = 30 characters,
// twice the 15 that libstdc++ keeps inline.
constexpr const char* kSecond = "beta gamma";
constexpr const char* kThird = "delta epsilon";

void three_strings_nolm(benchmark::State& state) {
  // The views are made before the loop, so finding the lengths of the C strings is not timed here.
  Str a = Str::from_cstr(kFirst), b = Str::from_cstr(kSecond), c = Str::from_cstr(kThird);
  for (auto _ : state) {
    // Marking the arguments as possibly changed keeps the compiler from folding the result into a
    // constant or moving the formatting out of the loop.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    nolm::alloc::string::String s = NOLM_FORMAT("{} {} {}", a, b, c);
    // Handing out the pointer and then clobbering memory makes the written bytes count as read, so
    // the stores cannot be dropped.
    benchmark::DoNotOptimize(s.as_str().ptr);
    benchmark::ClobberMemory();
  }
}

void three_strings_fmt(benchmark::State& state) {
  std::string_view a = kFirst, b = kSecond, c = kThird;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    std::string s = fmt::format("{} {} {}", a, b, c);
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
}

void three_strings_snprintf(benchmark::State& state) {
  const char *a = kFirst, *b = kSecond, *c = kThird;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    char buf[128];
    // The 30 characters and the zero byte fit in buf, so n, which leaves out the zero byte, is
    // exactly the length to copy.
    int n = std::snprintf(buf, sizeof buf, "%s %s %s", a, b, c);
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
}

void right_aligned_nolm(benchmark::State& state) {
  Str a = Str::from_cstr(kSecond);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    // "beta gamma" has 10 characters, so width 20 puts 10 spaces before it.
    nolm::alloc::string::String s = NOLM_FORMAT("{:>20}", a);
    benchmark::DoNotOptimize(s.as_str().ptr);
    benchmark::ClobberMemory();
  }
}

void right_aligned_fmt(benchmark::State& state) {
  std::string_view a = kSecond;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    std::string s = fmt::format("{:>20}", a);
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
}

void right_aligned_snprintf(benchmark::State& state) {
  const char* a = kSecond;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    char buf[64];
    // A positive width in %20s pads on the left, which gives the same 20 characters as "{:>20}".
    int n = std::snprintf(buf, sizeof buf, "%20s", a);
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
}

// The initialiser runs the registrations before main starts; the value itself is not used.
[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("fmt/three_strings", "nolm", three_strings_nolm);
  nolm_bench::add("fmt/three_strings", "{fmt}", three_strings_fmt);
  nolm_bench::add("fmt/three_strings", "snprintf", three_strings_snprintf);
  nolm_bench::add("fmt/right_aligned_20", "nolm", right_aligned_nolm);
  nolm_bench::add("fmt/right_aligned_20", "{fmt}", right_aligned_fmt);
  nolm_bench::add("fmt/right_aligned_20", "snprintf", right_aligned_snprintf);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
