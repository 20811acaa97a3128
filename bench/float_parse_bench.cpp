// Parsing the shortest texts of random binary64 values: this library's
// from_str against std::from_chars and strtod. The inputs are 4096 random
// finite bit patterns (so magnitudes spread over the whole exponent range)
// written by std::to_chars in its shortest form, the same for every member;
// one iteration parses them all. A second group does the same for values of
// ordinary magnitude (uniform in [0, 1000)), where most texts take the
// fast path.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/src/num/dec2flt/mod.h"
#include "support/ratio.h"

namespace {

struct Texts {
  std::string storage;  // the texts, each followed by a zero byte for strtod
  std::vector<size_t> offsets;
  std::vector<size_t> lengths;
};

template <class Gen>
Texts make_texts(Gen gen) {
  Texts t;
  char buf[64];
  for (int i = 0; i < 4096; ++i) {
    const double v = gen();
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    t.offsets.push_back(t.storage.size());
    t.lengths.push_back(static_cast<size_t>(r.ptr - buf));
    t.storage.append(buf, r.ptr);
    t.storage += '\0';
  }
  return t;
}

const Texts& random_bits() {
  static const Texts t = [] {
    std::mt19937_64 rng(7);
    return make_texts([&] {
      for (;;) {
        const uint64_t b = rng();
        double v;
        std::memcpy(&v, &b, 8);
        if (std::isfinite(v)) return v;
      }
    });
  }();
  return t;
}

const Texts& ordinary() {
  static const Texts t = [] {
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> dist(0, 1000);
    return make_texts([&] { return dist(rng); });
  }();
  return t;
}

template <const Texts& (*T)()>
void nolm_from_str(benchmark::State& state) {
  const Texts& t = T();
  for (auto _ : state) {
    double sum = 0;
    for (size_t i = 0; i < t.offsets.size(); ++i) {
      auto r = nolm::core::num::dec2flt::from_str<double>(
          nolm::Str(t.storage.data() + t.offsets[i], t.lengths[i]));
      sum += r.value();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.offsets.size()));
}

template <const Texts& (*T)()>
void std_from_chars(benchmark::State& state) {
  const Texts& t = T();
  for (auto _ : state) {
    double sum = 0;
    for (size_t i = 0; i < t.offsets.size(); ++i) {
      const char* p = t.storage.data() + t.offsets[i];
      double v;
      std::from_chars(p, p + t.lengths[i], v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.offsets.size()));
}

template <const Texts& (*T)()>
void c_strtod(benchmark::State& state) {
  const Texts& t = T();
  for (auto _ : state) {
    double sum = 0;
    for (size_t i = 0; i < t.offsets.size(); ++i)
      sum += std::strtod(t.storage.data() + t.offsets[i], nullptr);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.offsets.size()));
}

const int registered = [] {
  nolm_bench::add("float_parse/shortest_random_bits", "nolm", nolm_from_str<random_bits>);
  nolm_bench::add("float_parse/shortest_random_bits", "from_chars", std_from_chars<random_bits>);
  nolm_bench::add("float_parse/shortest_random_bits", "strtod", c_strtod<random_bits>);
  nolm_bench::add("float_parse/shortest_0_to_1000", "nolm", nolm_from_str<ordinary>);
  nolm_bench::add("float_parse/shortest_0_to_1000", "from_chars", std_from_chars<ordinary>);
  nolm_bench::add("float_parse/shortest_0_to_1000", "strtod", c_strtod<ordinary>);
  return 0;
}();

}  // namespace

NOLM_BENCH_MAIN();
