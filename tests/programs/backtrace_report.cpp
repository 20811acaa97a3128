// Panic reports with backtraces. The scenario is argv[1]:
//
//   panic      run -> outer -> middle -> inner (inlined into middle) -> panic
//   omitted    run -> outer -> end marker -> hidden -> begin marker -> inner
//              -> panic: the hidden run between the markers is announced
//   omitted-1  the same with exactly one hidden frame between the markers
//   capture    prints Backtrace::capture()'s status, Display and Debug
//   force      prints Backtrace::force_capture()'s Display, short and full
//
// Compiled with the test suite's flags (optimised, with debug information);
// the named functions stay out of line unless marked inline.
#include <string.h>

#include "lang/prelude.h"
#include "std/src/backtrace.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/backtrace.h"
#include "std/src/thread/short_backtrace.h"

namespace {

volatile int sink = 0;

[[gnu::noinline]] void fixture_panics() {
  sink = sink + 1;
  NOLM_PANIC("boom");
}

[[gnu::always_inline]] inline void fixture_inlined() {
  sink = sink + 1;
  fixture_panics();
  sink = sink + 1;
}

[[gnu::noinline]] void fixture_middle() {
  fixture_inlined();
  sink = sink + 1;
}

[[gnu::noinline]] void fixture_outer() {
  fixture_middle();
  sink = sink + 1;
}

[[gnu::noinline]] void fixture_hidden() {
  nolm::std::thread::internal::begin_short_backtrace([] { fixture_panics(); });
  sink = sink + 1;
}

[[gnu::noinline]] void fixture_marked() {
  nolm::std::sys::backtrace::__nolm_end_short_backtrace([] { fixture_hidden(); });
  sink = sink + 1;
}

void fixture_panics_cb(void*) {
  fixture_panics();
}

[[gnu::noinline]] void fixture_lone_hidden() {
  __nolm_begin_short_backtrace(&fixture_panics_cb, nullptr);
  sink = sink + 1;
}

[[gnu::noinline]] void fixture_lone_marked() {
  nolm::std::sys::backtrace::__nolm_end_short_backtrace(fixture_lone_hidden);
  sink = sink + 1;
}

[[gnu::noinline]] void fixture_capture() {
  auto bt = nolm::std::backtrace::Backtrace::capture();
  NOLM_PRINTLN("status {}", static_cast<int>(bt.status()));
  NOLM_PRINTLN("display {}", bt);
  NOLM_PRINTLN("debug {:?}", bt);
  sink = sink + 1;
}

[[gnu::noinline]] void fixture_force() {
  auto bt = nolm::std::backtrace::Backtrace::force_capture();
  NOLM_PRINTLN("{}", bt);
  NOLM_PRINTLN("full {:#}", bt);
  sink = sink + 1;
}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  const char* what = argv[1];
  if (strcmp(what, "panic") == 0) fixture_outer();
  if (strcmp(what, "omitted") == 0) fixture_marked();
  if (strcmp(what, "omitted-1") == 0) fixture_lone_marked();
  if (strcmp(what, "capture") == 0) fixture_capture();
  if (strcmp(what, "force") == 0) fixture_force();
  return 0;
}

}  // namespace

NOLM_MAIN(run)
