// Debug of a three-field structure into an owned string, compact (`{:?}`)
// and pretty (`{:#?}`), through the debug builders; beside {fmt} writing the
// same text from a format string that spells the structure out. Each
// iteration builds and drops one string.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lang/prelude.h"
#include "support/ratio.h"

namespace {

using nolm::i32;
using nolm::Str;
using nolm::u64;

struct Sample {
  u64 id;
  Str name;
  i32 delta;
};

}  // namespace

template <>
struct nolm::core::fmt::Debug<Sample> {
  // One chain of builder calls serves both the compact and the pretty form; the format string
  // alone selects the layout. The specialization must stand outside the unnamed namespace, which
  // is why that namespace is closed before it and reopened after.
  static Result fmt(const Sample& s, Formatter& f) {
    return f.debug_struct("Sample")
        .field("id", s.id)
        .field("name", s.name)
        .field("delta", s.delta)
        .finish();
  }
};

namespace {

constexpr u64 kId = 1234567;
constexpr std::string_view kName = "alpha beta";
constexpr i32 kDelta = -42;

void compact_nolm(benchmark::State& state) {
  Sample s{kId, Str(kName.data(), kName.size()), kDelta};
  for (auto _ : state) {
    // The compiler must assume s may have changed here, so it can't format the constants once and
    // reuse the text.
    benchmark::DoNotOptimize(s);
    nolm::alloc::string::String out = NOLM_FORMAT("{:?}", s);
    // Letting the pointer escape and then clobbering memory forces the characters to be really
    // written before the string is dropped.
    benchmark::DoNotOptimize(out.as_str().ptr);
    benchmark::ClobberMemory();
  }
}

void compact_fmt(benchmark::State& state) {
  u64 id = kId;
  std::string_view name = kName;
  i32 delta = kDelta;
  for (auto _ : state) {
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(delta);
    // Doubled braces print as single ones, and {:?} puts the name in quotes. The text is Sample {
    // id: 1234567, name: "alpha beta", delta: -42 }, 54 characters.
    std::string out = fmt::format("Sample {{ id: {}, name: {:?}, delta: {} }}", id, name, delta);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void pretty_nolm(benchmark::State& state) {
  Sample s{kId, Str(kName.data(), kName.size()), kDelta};
  for (auto _ : state) {
    benchmark::DoNotOptimize(s);
    nolm::alloc::string::String out = NOLM_FORMAT("{:#?}", s);
    benchmark::DoNotOptimize(out.as_str().ptr);
    benchmark::ClobberMemory();
  }
}

void pretty_fmt(benchmark::State& state) {
  u64 id = kId;
  std::string_view name = kName;
  i32 delta = kDelta;
  for (auto _ : state) {
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(delta);
    // The pretty layout puts each field on its own line, indented by four spaces and ending in a
    // comma, the last one too. The format string spells this out, so it must be changed together
    // with the fields of Sample.
    std::string out =
        fmt::format("Sample {{\n    id: {},\n    name: {:?},\n    delta: {},\n}}", id, name, delta);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// Each group pairs the two libraries on one layout, so compact is never compared with pretty.
[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("debug/struct3_compact", "nolm", compact_nolm);
  nolm_bench::add("debug/struct3_compact", "{fmt}", compact_fmt);
  nolm_bench::add("debug/struct3_pretty", "nolm", pretty_nolm);
  nolm_bench::add("debug/struct3_pretty", "{fmt}", pretty_fmt);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
