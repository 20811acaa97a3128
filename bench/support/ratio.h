// Side-by-side benchmarks: each operation timed for this library and for its
// peers in one process, followed by one ratio line per comparison.
//
// A benchmark program registers its cases in comparison groups:
//
//   nolm_bench::add("fmt/three_strings", "nolm", &bm_nolm);
//   nolm_bench::add("fmt/three_strings", "{fmt}", &bm_fmt);
//   NOLM_BENCH_MAIN();
//
// Each case is an ordinary Google Benchmark named "<group>/<member>"
// (so --benchmark_filter and the other flags work as usual). The first
// member added to a group is the one compared against the others. After the
// usual console table the program prints, for every group with at least two
// members that ran,
//
//   ratio fmt/three_strings: nolm 41.2 ns, {fmt} 38.0 ns, nolm/{fmt} = 1.08
//
// from the CPU time per iteration (the median over repetitions when
// --benchmark_repetitions is given). CPU time rather than wall time keeps the
// figures steady on a machine that is busy with other work.
#pragma once

#include <benchmark/benchmark.h>

namespace nolm_bench {

using BenchFn = void (*)(::benchmark::State&);

// Registers `fn` as member `member` of comparison group `group` and returns
// the Google Benchmark object, for further settings (Arg, Unit, ...).
::benchmark::internal::Benchmark* add(const char* group, const char* member, BenchFn fn);

// Parses the benchmark flags, runs the selected cases and prints the ratio
// lines. Returns the process exit status.
int run_main(int argc, char** argv);

}  // namespace nolm_bench

#define NOLM_BENCH_MAIN()                      \
  int main(int argc, char** argv) {            \
    return ::nolm_bench::run_main(argc, argv); \
  }
