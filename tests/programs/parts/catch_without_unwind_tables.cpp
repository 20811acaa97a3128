// Part of the catch_frames fixture, compiled without unwinding tables (see
// tests/CMakeLists.txt): it catches around a closure that returns, so this
// object carries its own copy of the catch frame, whose unwinding rules the
// compiler puts where the unwinder does not look. Linked first, so a copy
// shared between objects would be this one.
#include "std/src/panic.h"

int returns_through_a_catch(int x) {
  auto r = nolm::std::panic::catch_unwind([x] { return x + 1; });
  return r.is_ok() ? r.value() : -1;
}
