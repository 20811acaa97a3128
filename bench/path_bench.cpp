// Paths and the environment beside libstdc++'s std::filesystem::path and
// glibc's getenv, in the same run.
//
//   path/components12    split a 12-component path and walk its components
//                        (counting the bytes of each), against building a
//                        std::filesystem::path from the text and iterating
//                        it (it splits when built)
//   path/components12_prebuilt
//                        the same walk against iterating an already-built
//                        std::filesystem::path (its components are stored)
//   path/compare200      order two 200-byte paths that differ only in their
//                        last component, against path::compare
//   path/join_short      join two short relative paths into a new owned
//                        path, against operator/
//   env/var_os           read a set variable into an owned value, against
//                        getenv plus a copy into a std::string (the
//                        environment lock is the difference)
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "std/src/env.h"
#include "std/src/path.h"
#include "support/ratio.h"

namespace {

namespace fs = std::filesystem;
using nolm::Str;
using nolm::std::path::Path;

const std::string kTwelve = "/usr/local/lib/x86_64-linux-gnu/nolm/std/src/sys/pal/unix/os.cpp";

std::string two_hundred(char last) {
  std::string p;
  while (p.size() < 190) p += "/component";
  p.resize(190);
  p += "/lastname_";
  p += last;
  return p;
}

void bm_nolm_components(benchmark::State& state) {
  const Path p(Str(kTwelve.data(), kTwelve.size()));
  for (auto _ : state) {
    size_t total = 0;
    for (auto c : p.components()) total += c.as_os_str().len();
    benchmark::DoNotOptimize(total);
  }
}

void bm_fs_components(benchmark::State& state) {
  const fs::path p(kTwelve);
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& c : p) total += c.native().size();
    benchmark::DoNotOptimize(total);
  }
}

// The same split from the text: a std::filesystem::path parses its
// components when it is built, so building it is the splitting.
void bm_fs_parse_components(benchmark::State& state) {
  const std::string text = kTwelve;
  for (auto _ : state) {
    const fs::path p(text);
    size_t total = 0;
    for (const auto& c : p) total += c.native().size();
    benchmark::DoNotOptimize(total);
  }
}

void bm_nolm_compare(benchmark::State& state) {
  const std::string a = two_hundred('a'), b = two_hundred('b');
  const Path pa(Str(a.data(), a.size())), pb(Str(b.data(), b.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pa);
    benchmark::DoNotOptimize(pb);
    auto o = cmp(pa, pb);
    benchmark::DoNotOptimize(o);
  }
}

void bm_fs_compare(benchmark::State& state) {
  const fs::path pa(two_hundred('a')), pb(two_hundred('b'));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pa);
    benchmark::DoNotOptimize(pb);
    int o = pa.compare(pb);
    benchmark::DoNotOptimize(o);
  }
}

void bm_nolm_join(benchmark::State& state) {
  const Path a("src/lib"), b("main.cpp");
  for (auto _ : state) {
    auto joined = a.join(b);
    benchmark::DoNotOptimize(joined);
  }
}

void bm_fs_join(benchmark::State& state) {
  const fs::path a("src/lib"), b("main.cpp");
  for (auto _ : state) {
    fs::path joined = a / b;
    benchmark::DoNotOptimize(joined);
  }
}

constexpr char kVar[] = "NOLM_BENCH_VARIABLE";

void bm_nolm_var_os(benchmark::State& state) {
  ::setenv(kVar, "/usr/local/share/nolm/bench", 1);
  for (auto _ : state) {
    auto v = nolm::std::env::var_os(kVar);
    benchmark::DoNotOptimize(v);
  }
}

void bm_getenv(benchmark::State& state) {
  ::setenv(kVar, "/usr/local/share/nolm/bench", 1);
  for (auto _ : state) {
    const char* v = ::getenv(kVar);
    std::string copy = v != nullptr ? std::string(v) : std::string();
    benchmark::DoNotOptimize(copy);
  }
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("path/components12", "nolm", &bm_nolm_components);
  nolm_bench::add("path/components12", "std::filesystem", &bm_fs_parse_components);
  nolm_bench::add("path/components12_prebuilt", "nolm", &bm_nolm_components);
  nolm_bench::add("path/components12_prebuilt", "std::filesystem", &bm_fs_components);
  nolm_bench::add("path/compare200", "nolm", &bm_nolm_compare);
  nolm_bench::add("path/compare200", "std::filesystem", &bm_fs_compare);
  nolm_bench::add("path/join_short", "nolm", &bm_nolm_join);
  nolm_bench::add("path/join_short", "std::filesystem", &bm_fs_join);
  nolm_bench::add("env/var_os", "nolm", &bm_nolm_var_os);
  nolm_bench::add("env/var_os", "getenv+copy", &bm_getenv);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
