// The panic counts.

#include "std/src/panicking/panic_count.h"

namespace nolm::std::panicking::panic_count {

::std::atomic<usize> GLOBAL_PANIC_COUNT{0};

struct LocalPanicCount {
  usize count;
  bool in_panic_hook;
};

// Plain data in the library's static thread-local block: no constructor, no
// destructor, zero at thread start.
__attribute__((tls_model("initial-exec"))) constinit thread_local LocalPanicCount LOCAL_PANIC_COUNT{
    0, false};

Option<MustAbort> increase(bool run_panic_hook) {
  // The global count goes up before either abort check, so it also covers a panic that is answered
  // with MustAbort. The flag is tested on the value from before the add.
  usize global = GLOBAL_PANIC_COUNT.fetch_add(1, ::std::memory_order_relaxed);
  if (global & ALWAYS_ABORT_FLAG) return MustAbort::AlwaysAbort;
  LocalPanicCount& local = LOCAL_PANIC_COUNT;
  if (local.in_panic_hook) return MustAbort::PanicInHook;
  local.count += 1;
  local.in_panic_hook = run_panic_hook;
  return None;
}

void finished_panic_hook() {
  LOCAL_PANIC_COUNT.in_panic_hook = false;
}

void decrease() {
  GLOBAL_PANIC_COUNT.fetch_sub(1, ::std::memory_order_relaxed);
  LocalPanicCount& local = LOCAL_PANIC_COUNT;
  // Unsigned, so each call has to pair with an increase() that returned None; at zero this would
  // wrap to the largest value.
  local.count -= 1;
  local.in_panic_hook = false;
}

void set_always_abort() {
  // The OR leaves the lower 63 bits alone, and count_is_zero() masks the flag out.
  GLOBAL_PANIC_COUNT.fetch_or(ALWAYS_ABORT_FLAG, ::std::memory_order_relaxed);
}

usize get_count() {
  return LOCAL_PANIC_COUNT.count;
}

bool is_zero_slow_path() {
  return LOCAL_PANIC_COUNT.count == 0;
}

}  // namespace nolm::std::panicking::panic_count
