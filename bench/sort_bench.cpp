// Sorting 10^6 u64: the unstable and the stable slice sort beside
// std::sort and std::stable_sort, on random, already sorted, reversed and
// 16-distinct-value inputs. Each iteration sorts a fresh copy of the input;
// the copy is made with the timer paused. Also 10^6 random std::string
// values (a type that is not trivially relocatable, sorted through pointers
// to its elements) beside std::sort and std::stable_sort.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "alloc/src/slice/sort.h"
#include "support/ratio.h"

namespace {

using nolm::Slice;
using nolm::u64;

constexpr std::size_t kLen = 1'000'000;

// The enumerator order is the index into the array built by input(), so a new kind needs its
// vector at the same position there.
enum class Input { Random, Sorted, Reversed, Distinct16 };

// All four vectors are built together on the first call and kept until the program exits, so the
// returned reference stays valid. Callers fetch it before their timing loop, which keeps the
// construction out of the figures. The fixed seed gives every algorithm the same data.
const std::vector<u64>& input(Input kind) {
  static const std::array<std::vector<u64>, 4> inputs = [] {
    std::vector<u64> random(kLen), sorted(kLen), reversed(kLen), distinct(kLen);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < kLen; ++i) {
      random[i] = rng();
      sorted[i] = i;
      // Runs from 1,000,000 down to 1, strictly descending, while sorted runs from 0 up to
      // 999,999.
      reversed[i] = kLen - i;
      // Draws from the same generator as random[i], so adding or dropping a draw in this loop
      // changes both inputs.
      distinct[i] = rng() % 16;
    }
    return std::array<std::vector<u64>, 4>{random, sorted, reversed, distinct};
  }();
  return inputs[static_cast<int>(kind)];
}

enum class Algo { NolmUnstable, NolmStable, StdSort, StdStableSort };

// ALGO is a compile-time constant, so the switch inside the timed region can be resolved during
// compilation instead of adding a branch to each sort.
template <Input IN, Algo ALGO>
void bm(benchmark::State& state) {
  const std::vector<u64>& in = input(IN);
  std::vector<u64> v(in.size());
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration left v sorted. Without this copy, every iteration after the first
    // would time already sorted input, whatever IN says.
    std::copy(in.begin(), in.end(), v.begin());
    state.ResumeTiming();
    switch (ALGO) {
      case Algo::NolmUnstable:
        nolm::core::slice::sort::sort_unstable(Slice<u64>(v.data(), v.size()));
        break;
      case Algo::NolmStable:
        nolm::alloc::slice::sort(Slice<u64>(v.data(), v.size()));
        break;
      case Algo::StdSort:
        std::sort(v.begin(), v.end());
        break;
      case Algo::StdStableSort:
        std::stable_sort(v.begin(), v.end());
        break;
    }
    // Letting the pointer escape and then clobbering memory makes the compiler treat the sorted
    // elements as observed, so it cannot drop the sort's writes.
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
}

const std::vector<std::string>& random_strings() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w(kLen);
    std::mt19937_64 rng(7);
    // Lengths 4 to 27: some in the short buffer, some on the heap.
    for (auto& s : w) {
      s.resize(4 + rng() % 24);
      for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    }
    return w;
  }();
  return words;
}

template <Algo ALGO>
void bm_strings(benchmark::State& state) {
  const std::vector<std::string>& in = random_strings();
  std::vector<std::string> v(in.size());
  for (auto _ : state) {
    state.PauseTiming();
    // Copy assignment may allocate when the string the last sort left in a slot has too little
    // capacity. The paused timer keeps that cost out of the sort's figure.
    std::copy(in.begin(), in.end(), v.begin());
    state.ResumeTiming();
    switch (ALGO) {
      case Algo::NolmUnstable:
        nolm::core::slice::sort::sort_unstable(Slice<std::string>(v.data(), v.size()));
        break;
      case Algo::NolmStable:
        nolm::alloc::slice::sort(Slice<std::string>(v.data(), v.size()));
        break;
      case Algo::StdSort:
        std::sort(v.begin(), v.end());
        break;
      case Algo::StdStableSort:
        std::stable_sort(v.begin(), v.end());
        break;
    }
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
}

// The library's sort goes first because the ratio lines compare a group's first member against the
// others.
template <Input IN>
void add_unstable(const char* group) {
  nolm_bench::add(group, "nolm", bm<IN, Algo::NolmUnstable>)->Unit(benchmark::kMillisecond);
  nolm_bench::add(group, "std::sort", bm<IN, Algo::StdSort>)->Unit(benchmark::kMillisecond);
}

// std::sort gives no stability guarantee. It is added as a second peer, so this group's line ends
// in two ratios, one against std::stable_sort and one against std::sort.
template <Input IN>
void add_stable(const char* group) {
  nolm_bench::add(group, "nolm", bm<IN, Algo::NolmStable>)->Unit(benchmark::kMillisecond);
  nolm_bench::add(group, "std::stable_sort", bm<IN, Algo::StdStableSort>)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add(group, "std::sort", bm<IN, Algo::StdSort>)->Unit(benchmark::kMillisecond);
}

// The initializer runs for its side effect: the cases are registered during static initialization,
// before main parses the flags and runs them.
[[maybe_unused]] const bool registered = [] {
  add_unstable<Input::Random>("sort_unstable/random_u64");
  add_stable<Input::Random>("sort_stable/random_u64");
  add_unstable<Input::Sorted>("sort_unstable/sorted_u64");
  add_stable<Input::Sorted>("sort_stable/sorted_u64");
  add_unstable<Input::Reversed>("sort_unstable/reversed_u64");
  add_stable<Input::Reversed>("sort_stable/reversed_u64");
  add_unstable<Input::Distinct16>("sort_unstable/16_distinct_u64");
  add_stable<Input::Distinct16>("sort_stable/16_distinct_u64");
  nolm_bench::add("sort_unstable/random_std_string", "nolm", bm_strings<Algo::NolmUnstable>)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("sort_unstable/random_std_string", "std::sort", bm_strings<Algo::StdSort>)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("sort_stable/random_std_string", "nolm", bm_strings<Algo::NolmStable>)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("sort_stable/random_std_string", "std::stable_sort",
                  bm_strings<Algo::StdStableSort>)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

// Stands outside the unnamed namespace because it expands to the program's main.
NOLM_BENCH_MAIN();
