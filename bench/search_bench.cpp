// Text search over 1 MiB of word-like text, beside glibc in the same run.
//
//   search/absent8_rare    is_contained_in of an 8-byte needle that does not
//                          occur and whose second probe byte never appears
//                          (the block filter finds no candidates), against
//                          memmem
//   search/absent8_common  the same with a needle built from letters that
//                          occur often, so that both probe bytes match at many
//                          places and whole-needle comparisons run
//   search/two_way_absent  a 40-byte needle (past the block filter, so the
//                          Two-Way search with its byte filter) against memmem
//   memchr/absent          memchr_aligned over the whole text for a byte that
//                          is not there, against memchr
//   memrchr/absent         memrchr likewise, against glibc's memrchr
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/src/slice/memchr.h"
#include "core/src/str/pattern.h"
#include "support/ratio.h"

namespace {

constexpr size_t kSize = 1 << 20;

const std::string& text() {
  static const std::string t = [] {
    static const char* const kWords[] = {
        "the",      "of",     "and",      "to",     "in",     "is",     "that",   "for",
        "it",       "as",     "with",     "was",    "on",     "be",     "by",     "this",
        "are",      "from",   "at",       "or",     "an",     "which",  "one",    "have",
        "not",      "but",    "all",      "were",   "can",    "they",   "search", "needle",
        "haystack", "period", "critical", "window", "reader", "letters"};
    std::mt19937 rng(2024);
    std::string out;
    out.reserve(kSize + 16);
    while (out.size() < kSize) {
      out += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
      out += ' ';
    }
    out.resize(kSize);
    return out;
  }();
  return t;
}

void require_absent(const std::string& needle) {
  if (text().find(needle) != std::string::npos) {
    std::fprintf(stderr, "needle \"%s\" occurs in the text\n", needle.c_str());
    std::abort();
  }
}

template <const char* Needle>
void bm_nolm_contains(benchmark::State& state) {
  const std::string needle = Needle;
  require_absent(needle);
  const nolm::Str h(text().data(), text().size());
  const nolm::Str n(needle.data(), needle.size());
  for (auto _ : state) {
    bool found = nolm::core::str::pattern::is_contained_in(n, h);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

template <const char* Needle>
void bm_memmem(benchmark::State& state) {
  const std::string needle = Needle;
  require_absent(needle);
  for (auto _ : state) {
    const void* p = memmem(text().data(), text().size(), needle.data(), needle.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

constexpr char kRare[] = "absent42";
constexpr char kCommon[] = "tha ofen";
constexpr char kLong[] = "the needle and the haystack are not here!";

void bm_nolm_memchr(benchmark::State& state) {
  const nolm::Slice<const nolm::u8> bytes(reinterpret_cast<const nolm::u8*>(text().data()),
                                          text().size());
  for (auto _ : state) {
    auto r = nolm::core::slice::memchr::memchr_aligned('#', bytes);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void bm_glibc_memchr(benchmark::State& state) {
  for (auto _ : state) {
    const void* p = memchr(text().data(), '#', text().size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void bm_nolm_memrchr(benchmark::State& state) {
  const nolm::Slice<const nolm::u8> bytes(reinterpret_cast<const nolm::u8*>(text().data()),
                                          text().size());
  for (auto _ : state) {
    auto r = nolm::core::slice::memchr::memrchr('#', bytes);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void bm_glibc_memrchr(benchmark::State& state) {
  for (auto _ : state) {
    const void* p = memrchr(text().data(), '#', text().size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("search/absent8_rare", "nolm", &bm_nolm_contains<kRare>);
  nolm_bench::add("search/absent8_rare", "memmem", &bm_memmem<kRare>);
  nolm_bench::add("search/absent8_common", "nolm", &bm_nolm_contains<kCommon>);
  nolm_bench::add("search/absent8_common", "memmem", &bm_memmem<kCommon>);
  nolm_bench::add("search/two_way_absent", "nolm", &bm_nolm_contains<kLong>);
  nolm_bench::add("search/two_way_absent", "memmem", &bm_memmem<kLong>);
  nolm_bench::add("memchr/absent", "nolm", &bm_nolm_memchr);
  nolm_bench::add("memchr/absent", "memchr", &bm_glibc_memchr);
  nolm_bench::add("memrchr/absent", "nolm", &bm_nolm_memrchr);
  nolm_bench::add("memrchr/absent", "memrchr", &bm_glibc_memrchr);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
