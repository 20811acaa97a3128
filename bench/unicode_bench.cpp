// Lower-casing 1 MiB of ASCII text: alloc::str::to_lowercase beside a
// straightforward loop that appends each byte's lower case to a String
// reserved to the input's length (the same single allocation), once through
// String::push (a character at a time) and once through the push of the
// string's byte vector.
#include <cstdint>
#include <string>

#include "alloc/src/str.h"
#include "alloc/src/string.h"
#include "lang/prelude.h"
#include "support/ratio.h"

namespace {

using nolm::u8;
using nolm::usize;
using nolm::alloc::string::String;

constexpr usize kSize = 1 << 20;

// Mixed-case words and punctuation, all ASCII.
const std::string& ascii_text() {
  static const std::string text = [] {
    const char* words[] = {"The ",  "quick ", "Brown ", "FOX ",  "jumps ", "over ",   "the ",
                           "LAZY ", "dog, ",  "and ",   "Runs ", "42 ",    "miles!\n"};
    std::string s;
    for (usize i = 0; s.size() < kSize; ++i) s += words[i % (sizeof words / sizeof *words)];
    s.resize(kSize);
    return s;
  }();
  return text;
}

void to_lowercase_nolm(benchmark::State& state) {
  const std::string& text = ascii_text();
  const nolm::Str s(text.data(), text.size());
  for (auto _ : state) {
    String out = nolm::alloc::str::to_lowercase(s);
    benchmark::DoNotOptimize(out.as_str().ptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void to_lowercase_byte_loop(benchmark::State& state) {
  const std::string& text = ascii_text();
  for (auto _ : state) {
    String out = String::with_capacity(text.size());
    for (char ch : text) {
      const u8 b = static_cast<u8>(ch);
      out.push(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
    }
    benchmark::DoNotOptimize(out.as_str().ptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The same loop on the string's byte vector, whose push is inline.
void to_lowercase_byte_vec_loop(benchmark::State& state) {
  const std::string& text = ascii_text();
  for (auto _ : state) {
    String out = String::with_capacity(text.size());
    nolm::alloc::vec::Vec<u8>& bytes = out.as_mut_vec();
    for (char ch : text) {
      const u8 b = static_cast<u8>(ch);
      bytes.push(b >= 'A' && b <= 'Z' ? static_cast<u8>(b + 0x20) : b);
    }
    benchmark::DoNotOptimize(out.as_str().ptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

const bool registered = [] {
  nolm_bench::add("unicode/to_lowercase_1MiB_ascii", "nolm", &to_lowercase_nolm);
  nolm_bench::add("unicode/to_lowercase_1MiB_ascii", "byte loop", &to_lowercase_byte_loop);
  nolm_bench::add("unicode/to_lowercase_1MiB_ascii", "byte loop on the vector",
                  &to_lowercase_byte_vec_loop);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
