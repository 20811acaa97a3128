// Parsing decimal i64 texts: this library's from_str against
// std::from_chars and strtoll. The inputs are 4096 random values of mixed
// lengths (1 to 19 digits, either sign), the same for every member; one
// iteration parses them all.
#include <charconv>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/src/num/int_parse.h"
#include "support/ratio.h"

namespace {

// Offsets rather than pointers mark where texts begin, because storage may move while it grows.
// The texts "12" and "-7" would give offsets 0 and 3 and lengths 2 and 2: a length leaves out the
// zero byte, and entry i of both vectors describes the same text.
struct Texts {
  std::string storage;  // the texts, each followed by a zero byte for strtoll
  std::vector<size_t> offsets;
  std::vector<size_t> lengths;
};

const Texts& texts() {
  // Built on the first call and then kept; the benchmarks call texts() before their timing loops,
  // so generation is not measured.
  static const Texts t = [] {
    Texts t;
    std::mt19937_64 rng(42);
    for (int i = 0; i < 4096; ++i) {
      int digits = 1 + static_cast<int>(rng() % 19);
      unsigned long long limit = 1;
      for (int k = 0; k < digits; ++k) limit *= 10;
      // For 3 digits limit is 1000 and v falls in 0 to 999, so a text can be shorter than digits.
      // For 19 digits limit would exceed the signed range, so the modulus is the largest i64
      // instead, which also keeps the negation below from overflowing.
      long long v = static_cast<long long>(rng() % (digits == 19 ? 9223372036854775807ull : limit));
      if (rng() % 2) v = -v;
      std::string s = std::to_string(v);
      t.offsets.push_back(t.storage.size());
      t.lengths.push_back(s.size());
      t.storage += s;
      t.storage += '\0';
    }
    return t;
  }();
  return t;
}

void parse_nolm(benchmark::State& state) {
  const Texts& t = texts();
  const char* base = t.storage.data();
  for (auto _ : state) {
    long long sum = 0;
    for (size_t i = 0; i < t.offsets.size(); ++i) {
      auto r = nolm::core::num::from_str<nolm::i64>(nolm::Str(base + t.offsets[i], t.lengths[i]));
      sum += r.is_ok() ? r.value() : 1;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void parse_from_chars(benchmark::State& state) {
  const Texts& t = texts();
  const char* base = t.storage.data();
  for (auto _ : state) {
    long long sum = 0;
    for (size_t i = 0; i < t.offsets.size(); ++i) {
      const char* p = base + t.offsets[i];
      long long v;
      auto r = std::from_chars(p, p + t.lengths[i], v);
      // from_chars leaves v unwritten on failure, so v is read only once ec shows success.
      sum += r.ec == std::errc() ? v : 1;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void parse_strtoll(benchmark::State& state) {
  const Texts& t = texts();
  const char* base = t.storage.data();
  for (auto _ : state) {
    long long sum = 0;
    for (size_t i = 0; i < t.offsets.size(); ++i) {
      char* end;
      // strtoll takes no length; the zero byte after each text is what stops it.
      sum += std::strtoll(base + t.offsets[i], &end, 10);
    }
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

int main(int argc, char** argv) {
  nolm_bench::add("int_parse/i64_decimal", "nolm", parse_nolm);
  nolm_bench::add("int_parse/i64_decimal", "from_chars", parse_from_chars);
  nolm_bench::add("int_parse/i64_decimal", "strtoll", parse_strtoll);
  return nolm_bench::run_main(argc, argv);
}
