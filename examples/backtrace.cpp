// backtrace: a panic report with its backtrace, and a captured backtrace.
//
// A panic prints "thread 'main' ... panicked at ..." on standard error;
// with NOLM_BACKTRACE=1 (set here unless the environment already chose)
// the report goes on with the stack of the panicking thread: the program's
// own frames, from the function that panicked down to `run`, with file,
// line and column from the debugging information. `parse_digit` below is
// inlined into `checksum` and still gets a line of its own. The panic is
// caught, so the program carries on and prints a backtrace it captured
// itself (`Backtrace::force_capture`).
#include <stdlib.h>

#include "lang/prelude.h"
#include "std/src/backtrace.h"
#include "std/src/panic.h"

namespace {

[[gnu::always_inline]] inline int parse_digit(char c) {
  if (c < '0' || c > '9') NOLM_PANIC("not a digit: {:?}", c);
  return c - '0';
}

[[gnu::noinline]] int checksum(nolm::Str text) {
  int sum = 0;
  for (char c : text) sum = sum * 7 + parse_digit(c);
  return sum;
}

[[gnu::noinline]] int load_record(nolm::Str record) {
  return checksum(record) % 97;
}

[[gnu::noinline]] void show_captured() {
  auto bt = nolm::std::backtrace::Backtrace::force_capture();
  NOLM_PRINTLN("a backtrace captured by the program:\n{}", bt);
}

}  // namespace

int run() {
  setenv("NOLM_BACKTRACE", "1", /*overwrite=*/0);
  NOLM_PRINTLN("record 1: {}", load_record("31415"));
  auto caught = nolm::std::panic::catch_unwind([] { (void)load_record("27x18"); });
  NOLM_PRINTLN("record 2 panicked: {}", caught.is_err());
  show_captured();
  return 0;
}

NOLM_MAIN(run)
