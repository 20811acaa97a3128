// Catching panics. `catch_unwind` around a closure that does not panic
// beside calling the closure directly (the price of the catch frame on the
// path every guarded call takes), for a closure with some work in it and
// for an empty one (which shows the fixed cost alone); and a caught panic
// (raise, unwind through five frames with a destructor each, catch) beside
// a C++ throw/catch of an int through the same frames.
#include <cstdint>

#include "core/src/any.h"
#include "std/src/panic.h"
#include "std/src/panicking.h"
#include "support/ratio.h"

namespace {

// A couple of hundred nanoseconds of work: a checksum over 128 bytes.
struct Work {
  uint8_t bytes[128];
  [[gnu::noinline]] uint64_t operator()() const {
    uint64_t h = 1469598103934665603u;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211u;
    return h;
  }
};

Work make_work() {
  Work w;
  for (int i = 0; i < 128; ++i) w.bytes[i] = uint8_t(i * 7);
  return w;
}

void no_panic_direct(benchmark::State& state) {
  Work w = make_work();
  for (auto _ : state) {
    benchmark::DoNotOptimize(w);
    uint64_t h = w();
    benchmark::DoNotOptimize(h);
  }
}

void no_panic_catch(benchmark::State& state) {
  Work w = make_work();
  for (auto _ : state) {
    benchmark::DoNotOptimize(w);
    auto r = nolm::std::panic::catch_unwind([&] { return w(); });
    uint64_t h = r.value();
    benchmark::DoNotOptimize(h);
  }
}

[[gnu::noinline]] int tiny(int x) {
  asm volatile("");
  return x + 1;
}

void empty_direct(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    int y = tiny(x);
    benchmark::DoNotOptimize(y);
  }
}

void empty_catch(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    auto r = nolm::std::panic::catch_unwind([&] { return tiny(x); });
    int y = r.value();
    benchmark::DoNotOptimize(y);
  }
}

// Five frames, each with a destructor to run on the way out.
struct Guard {
  int* counter;
  ~Guard() { ++*counter; }
};

template <class Raise>
[[gnu::noinline]] void frames(int depth, int* counter, Raise raise) {
  Guard g{counter};
  if (depth == 1) {
    raise();
  } else {
    frames(depth - 1, counter, raise);
  }
  asm volatile("");
}

void caught_panic_nolm(benchmark::State& state) {
  int counter = 0;
  for (auto _ : state) {
    auto r = nolm::std::panic::catch_unwind([&] {
      frames(5, &counter, [] { nolm::std::panicking::resume_unwind(nolm::BoxAny::from(7)); });
    });
    benchmark::DoNotOptimize(r.is_err());
  }
  if (counter != 5 * int(state.iterations())) state.SkipWithError("destructors did not run");
}

void caught_throw_cxx(benchmark::State& state) {
  int counter = 0;
  for (auto _ : state) {
    bool caught = false;
    try {
      frames(5, &counter, [] { throw 7; });
    } catch (int) {
      caught = true;
    }
    benchmark::DoNotOptimize(caught);
  }
  if (counter != 5 * int(state.iterations())) state.SkipWithError("destructors did not run");
}

const bool registered = [] {
  nolm_bench::add("catch_unwind/no_panic_128B_checksum", "nolm catch_unwind", &no_panic_catch);
  nolm_bench::add("catch_unwind/no_panic_128B_checksum", "direct call", &no_panic_direct);
  nolm_bench::add("catch_unwind/no_panic_empty", "nolm catch_unwind", &empty_catch);
  nolm_bench::add("catch_unwind/no_panic_empty", "direct call", &empty_direct);
  nolm_bench::add("catch_unwind/caught_through_5_frames", "nolm panic", &caught_panic_nolm);
  nolm_bench::add("catch_unwind/caught_through_5_frames", "C++ throw int", &caught_throw_cxx);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
