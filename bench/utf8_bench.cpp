// UTF-8 validation and character counting over 1 MiB of text, beside the
// straightforward byte-at-a-time versions in the same run.
//
//   utf8/validate_ascii   from_utf8 on printable ASCII: the two-word skip
//                         against one test per byte
//   utf8/validate_mixed   from_utf8 on text with about 30% two- and
//                         three-byte characters, where both walk sequence by
//                         sequence
//   utf8/count_chars      do_count_chars on the mixed text against a loop
//                         that tests each byte
//
// The byte loop of the count is compiled without auto-vectorisation so it
// stays a byte loop; the "byte loop, vectorised" member shows what the
// compiler makes of the same source when allowed to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/src/slice/slice.h"
#include "core/src/str/converts.h"
#include "core/src/str/count.h"
#include "lang/prelude.h"
#include "support/ratio.h"

namespace {

constexpr size_t kSize = 1 << 20;

std::vector<uint8_t> make_ascii() {
  static const char kWords[] =
      "the quick brown fox jumps over the lazy dog while a validator reads every byte, ";
  std::vector<uint8_t> out;
  out.reserve(kSize);
  while (out.size() < kSize) out.push_back(uint8_t(kWords[out.size() % (sizeof kWords - 1)]));
  return out;
}

// 70% ASCII, 15% two-byte (Latin and Cyrillic), 15% three-byte (CJK)
// characters, cut at a character boundary just below 1 MiB.
std::vector<uint8_t> make_mixed() {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<uint8_t> out;
  out.reserve(kSize);
  while (true) {
    int p = pick(rng);
    uint8_t buf[3];
    size_t n;
    if (p < 70) {
      buf[0] = uint8_t('a' + pick(rng) % 26);
      n = 1;
    } else if (p < 85) {
      uint32_t c = 0x00E0 + uint32_t(pick(rng)) * 9;  // U+00E0..U+0437
      buf[0] = uint8_t(0xC0 | (c >> 6));
      buf[1] = uint8_t(0x80 | (c & 0x3F));
      n = 2;
    } else {
      uint32_t c = 0x4E00 + uint32_t(pick(rng)) * 97;  // CJK ideographs
      buf[0] = uint8_t(0xE0 | (c >> 12));
      buf[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
      buf[2] = uint8_t(0x80 | (c & 0x3F));
      n = 3;
    }
    if (out.size() + n > kSize) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

const std::vector<uint8_t>& ascii() {
  static const std::vector<uint8_t> v = make_ascii();
  return v;
}
const std::vector<uint8_t>& mixed() {
  static const std::vector<uint8_t> v = make_mixed();
  return v;
}

// A plain validator: one byte at a time, each sequence checked by its lead
// byte's rules.
__attribute__((noinline)) bool validate_bytewise(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) {
      if (!cont(1)) return false;
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (i + 1 >= n) return false;
      const uint8_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
      if (s[i + 1] < lo || s[i + 1] > hi || !cont(2)) return false;
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (i + 1 >= n) return false;
      const uint8_t lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
      if (s[i + 1] < lo || s[i + 1] > hi || !cont(2) || !cont(3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

// Keeps the compiler from turning the byte loop into vector code.
#if defined(__clang__)
#define NOLM_BENCH_NO_VECTORIZE_FN
#define NOLM_BENCH_NO_VECTORIZE_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define NOLM_BENCH_NO_VECTORIZE_FN __attribute__((optimize("no-tree-vectorize")))
#define NOLM_BENCH_NO_VECTORIZE_LOOP
#endif

__attribute__((noinline)) NOLM_BENCH_NO_VECTORIZE_FN size_t count_bytewise(const uint8_t* s,
                                                                           size_t n) {
  size_t count = 0;
  NOLM_BENCH_NO_VECTORIZE_LOOP
  for (size_t i = 0; i < n; ++i) count += static_cast<int8_t>(s[i]) >= -0x40;
  return count;
}

__attribute__((noinline)) size_t count_bytewise_vectorised(const uint8_t* s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += static_cast<int8_t>(s[i]) >= -0x40;
  return count;
}

void set_bytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

template <const std::vector<uint8_t>& (*Input)()>
void bm_from_utf8(benchmark::State& state) {
  const std::vector<uint8_t>& in = Input();
  const nolm::Slice<const nolm::u8> bytes(in.data(), in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes.ptr);
    auto r = nolm::core::str::from_utf8(bytes);
    if (!r.is_ok()) state.SkipWithError("input not valid");
    benchmark::DoNotOptimize(r.value().len);
  }
  set_bytes(state, in.size());
}

template <const std::vector<uint8_t>& (*Input)()>
void bm_bytewise(benchmark::State& state) {
  const std::vector<uint8_t>& in = Input();
  const uint8_t* p = in.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    bool ok = validate_bytewise(p, in.size());
    if (!ok) state.SkipWithError("input not valid");
    benchmark::DoNotOptimize(ok);
  }
  set_bytes(state, in.size());
}

void bm_count_nolm(benchmark::State& state) {
  const std::vector<uint8_t>& in = mixed();
  const nolm::Str s(reinterpret_cast<const char*>(in.data()), in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.ptr);
    benchmark::DoNotOptimize(nolm::core::str::count::do_count_chars(s));
  }
  set_bytes(state, in.size());
}

template <size_t (*Count)(const uint8_t*, size_t)>
void bm_count_bytes(benchmark::State& state) {
  const std::vector<uint8_t>& in = mixed();
  const uint8_t* p = in.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(Count(p, in.size()));
  }
  set_bytes(state, in.size());
}

// The inputs are made before timing starts, and checked once: every
// validator accepts them and every counter agrees.
bool check_inputs() {
  const std::vector<uint8_t>& m = mixed();
  size_t multi = 0, chars = 0;
  for (uint8_t b : m) {
    if ((b & 0xC0) != 0x80) ++chars;
    if (b >= 0xC0) ++multi;
  }
  const nolm::Str s(reinterpret_cast<const char*>(m.data()), m.size());
  return validate_bytewise(ascii().data(), ascii().size()) &&
         validate_bytewise(m.data(), m.size()) &&
         nolm::core::str::count::do_count_chars(s) == chars &&
         count_bytewise(m.data(), m.size()) == chars && multi * 100 / chars >= 25 &&
         multi * 100 / chars <= 35;
}

const bool kRegistered = [] {
  if (!check_inputs()) {
    std::fprintf(stderr, "utf8_bench: inputs failed their check\n");
    std::exit(1);
  }
  nolm_bench::add("utf8/validate_ascii", "nolm", &bm_from_utf8<ascii>);
  nolm_bench::add("utf8/validate_ascii", "byte validator", &bm_bytewise<ascii>);
  nolm_bench::add("utf8/validate_mixed", "nolm", &bm_from_utf8<mixed>);
  nolm_bench::add("utf8/validate_mixed", "byte validator", &bm_bytewise<mixed>);
  nolm_bench::add("utf8/count_chars", "nolm", &bm_count_nolm);
  nolm_bench::add("utf8/count_chars", "byte loop", &bm_count_bytes<count_bytewise>);
  nolm_bench::add("utf8/count_chars", "byte loop, vectorised",
                  &bm_count_bytes<count_bytewise_vectorised>);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
