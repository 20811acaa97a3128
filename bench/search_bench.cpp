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
//   find/absent{8,40}/N    find of the 8-byte and the 40-byte needle in the
//                          first N bytes (1 KiB, 1 MiB) or in 64 MiB of the
//                          same text, against memmem
//   memchr/absent          memchr over the whole text for a byte that is not
//                          there, against memchr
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

// 64 MiB of the same words, for the find rows past the caches.
const std::string& big_text() {
  static const std::string t = [] {
    std::string out;
    out.reserve(size_t{64} << 20);
    while (out.size() < (size_t{64} << 20)) out += text();
    return out;
  }();
  return t;
}

const std::string& sized_text(size_t n) {
  return n <= kSize ? text() : big_text();
}

template <const char* Needle>
void bm_nolm_find(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string needle = Needle;
  require_absent(needle);
  const nolm::Str h(sized_text(n).data(), n);
  const nolm::Str nd(needle.data(), needle.size());
  for (auto _ : state) {
    auto r = nolm::core::str::pattern::find(h, nd);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

template <const char* Needle>
void bm_memmem_n(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string needle = Needle;
  require_absent(needle);
  const char* h = sized_text(n).data();
  for (auto _ : state) {
    const void* p = memmem(h, n, needle.data(), needle.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void bm_nolm_memchr(benchmark::State& state) {
  const nolm::Slice<const nolm::u8> bytes(reinterpret_cast<const nolm::u8*>(text().data()),
                                          text().size());
  for (auto _ : state) {
    auto r = nolm::core::slice::memchr::memchr('#', bytes);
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
  for (long n : {1L << 10, 1L << 20, 64L << 20}) {
    const char* suffix = n == 1 << 10 ? "1KiB" : n == 1 << 20 ? "1MiB" : "64MiB";
    static std::string names[6];
    std::string& g8 = names[(n == 1 << 10 ? 0 : n == 1 << 20 ? 1 : 2)];
    std::string& g40 = names[3 + (n == 1 << 10 ? 0 : n == 1 << 20 ? 1 : 2)];
    g8 = std::string("find/absent8/") + suffix;
    g40 = std::string("find/absent40/") + suffix;
    nolm_bench::add(g8.c_str(), "nolm", &bm_nolm_find<kRare>)->Arg(n);
    nolm_bench::add(g8.c_str(), "memmem", &bm_memmem_n<kRare>)->Arg(n);
    nolm_bench::add(g40.c_str(), "nolm", &bm_nolm_find<kLong>)->Arg(n);
    nolm_bench::add(g40.c_str(), "memmem", &bm_memmem_n<kLong>)->Arg(n);
  }
  nolm_bench::add("memchr/absent", "nolm", &bm_nolm_memchr);
  nolm_bench::add("memchr/absent", "memchr", &bm_glibc_memchr);
  nolm_bench::add("memrchr/absent", "nolm", &bm_nolm_memrchr);
  nolm_bench::add("memrchr/absent", "memrchr", &bm_glibc_memrchr);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
