// Integer to decimal text, per value, on random values of mixed digit counts
// (the digit count is uniform, then the value uniform among those digits), so
// branch prediction cannot learn the length:
//
//   int/into_*    the buffer form: format_into into a NumBuffer, beside
//                 std::to_chars and fmt::format_to with a runtime format
//                 string, both into a char buffer;
//   int/string_*  the full "{}" path into a new owned string: NOLM_FORMAT
//                 into a String, beside fmt::format with a runtime format
//                 string into a std::string (both allocate and free),
//                 and the general record path (format of NOLM_FORMAT_ARGS)
//                 that NOLM_FORMAT's direct path shortcuts;
//   int/string_small_u64  the same for values below 10^6, beside
//                 std::to_string (which keeps them inline in the string).
//
// Each iteration formats the next value of a table of 65,536 values: with a
// few thousand the branch predictor learns the sequence of lengths, which
// no real input offers.
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/fmt/num.h"
#include "lang/prelude.h"
#include "support/ratio.h"

namespace {

using nolm::i32;
using nolm::u128;
using nolm::u64;

constexpr size_t kValues = 65536;

template <class T>
const std::vector<T>& values();

template <>
const std::vector<u64>& values<u64>() {
  static const std::vector<u64> v = [] {
    std::mt19937_64 rng(1);
    std::vector<u64> out;
    for (size_t i = 0; i < kValues; ++i) {
      int digits = 1 + static_cast<int>(rng() % 20);
      u64 low = 1;
      for (int d = 1; d < digits; ++d) low *= 10;
      u64 high = digits == 20 ? UINT64_MAX : low * 10 - 1;
      if (digits == 1) low = 0;
      out.push_back(low + rng() % (high - low + 1));
    }
    return out;
  }();
  return v;
}

template <>
const std::vector<i32>& values<i32>() {
  static const std::vector<i32> v = [] {
    std::mt19937_64 rng(2);
    std::vector<i32> out;
    for (size_t i = 0; i < kValues; ++i) {
      int digits = 1 + static_cast<int>(rng() % 10);
      int64_t low = 1;
      for (int d = 1; d < digits; ++d) low *= 10;
      int64_t high = digits == 10 ? INT32_MAX : low * 10 - 1;
      if (digits == 1) low = 0;
      int64_t x = low + static_cast<int64_t>(rng() % static_cast<u64>(high - low + 1));
      out.push_back(static_cast<i32>(rng() % 2 ? -x : x));
    }
    return out;
  }();
  return v;
}

template <>
const std::vector<u128>& values<u128>() {
  static const std::vector<u128> v = [] {
    std::mt19937_64 rng(3);
    std::vector<u128> out;
    for (size_t i = 0; i < kValues; ++i) {
      int digits = 1 + static_cast<int>(rng() % 39);
      u128 low = 1;
      for (int d = 1; d < digits; ++d) low *= 10;
      u128 high = digits == 39 ? ~u128(0) : low * 10 - 1;
      if (digits == 1) low = 0;
      u128 r = static_cast<u128>(rng()) << 64 | rng();
      out.push_back(low + r % (high - low + 1));
    }
    return out;
  }();
  return v;
}

template <class T>
void into_nolm(benchmark::State& state) {
  const std::vector<T>& v = values<T>();
  nolm::core::fmt::num::NumBuffer buf;
  size_t i = 0;
  for (auto _ : state) {
    nolm::Str s = nolm::core::fmt::num::format_into(v[i++ % kValues], buf);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}

template <class T>
void into_to_chars(benchmark::State& state) {
  const std::vector<T>& v = values<T>();
  char buf[40];
  char* p = buf;
  benchmark::DoNotOptimize(p);
  size_t i = 0;
  for (auto _ : state) {
    std::to_chars_result r = std::to_chars(p, p + sizeof buf, v[i++ % kValues]);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::ClobberMemory();
  }
}

template <class T>
void into_fmt(benchmark::State& state) {
  const std::vector<T>& v = values<T>();
  char buf[40];
  char* p = buf;
  benchmark::DoNotOptimize(p);
  size_t i = 0;
  for (auto _ : state) {
    char* end = fmt::format_to(p, fmt::runtime("{}"), v[i++ % kValues]);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
}

template <class T>
void string_nolm(benchmark::State& state) {
  const std::vector<T>& v = values<T>();
  size_t i = 0;
  for (auto _ : state) {
    nolm::alloc::string::String s = NOLM_FORMAT("{}", v[i++ % kValues]);
    benchmark::DoNotOptimize(s.as_str().ptr);
    benchmark::ClobberMemory();
  }
}

template <class T>
void string_fmt(benchmark::State& state) {
  const std::vector<T>& v = values<T>();
  size_t i = 0;
  for (auto _ : state) {
    std::string s = fmt::format(fmt::runtime("{}"), v[i++ % kValues]);
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
}

template <class T>
void string_nolm_general(benchmark::State& state) {
  const std::vector<T>& v = values<T>();
  size_t i = 0;
  for (auto _ : state) {
    nolm::alloc::string::String s =
        nolm::alloc::fmt::format(NOLM_FORMAT_ARGS("{}", v[i++ % kValues]));
    benchmark::DoNotOptimize(s.as_str().ptr);
    benchmark::ClobberMemory();
  }
}

// Values below 10^6, the digit count uniform from 1 to 6.
const std::vector<u64>& small_values() {
  static const std::vector<u64> v = [] {
    std::mt19937_64 rng(5);
    std::vector<u64> out;
    static constexpr u64 kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    for (size_t i = 0; i < kValues; ++i) {
      size_t d = 1 + rng() % 6;
      u64 lo = d == 1 ? 0 : kPow10[d - 1];
      out.push_back(lo + rng() % (kPow10[d] - lo));
    }
    return out;
  }();
  return v;
}

void string_small_nolm(benchmark::State& state) {
  const std::vector<u64>& v = small_values();
  size_t i = 0;
  for (auto _ : state) {
    nolm::alloc::string::String s = NOLM_FORMAT("{}", v[i++ % kValues]);
    benchmark::DoNotOptimize(s.as_str().ptr);
    benchmark::ClobberMemory();
  }
}

void string_small_to_string(benchmark::State& state) {
  const std::vector<u64>& v = small_values();
  size_t i = 0;
  for (auto _ : state) {
    std::string s = std::to_string(v[i++ % kValues]);
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("int/into_u64", "nolm", into_nolm<u64>);
  nolm_bench::add("int/into_u64", "to_chars", into_to_chars<u64>);
  nolm_bench::add("int/into_u64", "{fmt}", into_fmt<u64>);
  nolm_bench::add("int/into_i32", "nolm", into_nolm<i32>);
  nolm_bench::add("int/into_i32", "to_chars", into_to_chars<i32>);
  nolm_bench::add("int/into_i32", "{fmt}", into_fmt<i32>);
  nolm_bench::add("int/into_u128", "nolm", into_nolm<u128>);
  nolm_bench::add("int/into_u128", "{fmt}", into_fmt<u128>);

  nolm_bench::add("int/string_u64", "nolm", string_nolm<u64>);
  nolm_bench::add("int/string_u64", "{fmt}", string_fmt<u64>);
  nolm_bench::add("int/string_u64", "nolm general path", string_nolm_general<u64>);
  nolm_bench::add("int/string_small_u64", "nolm", string_small_nolm);
  nolm_bench::add("int/string_small_u64", "std::to_string", string_small_to_string);
  nolm_bench::add("int/string_i32", "nolm", string_nolm<i32>);
  nolm_bench::add("int/string_i32", "{fmt}", string_fmt<i32>);
  nolm_bench::add("int/string_u128", "nolm", string_nolm<u128>);
  nolm_bench::add("int/string_u128", "{fmt}", string_fmt<u128>);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
