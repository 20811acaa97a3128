// The out-of-line parts of `LazyLock`: its poison panic and Debug shape.

#include "std/src/sync/lazy_lock.h"

#include "core/src/cell/once.h"
#include "core/src/panicking.h"

namespace nolm::std::sync::lazy_lock {

void panic_poisoned() {
  static constexpr Location loc = Location::at("library/std/src/sync/lazy_lock", __LINE__, 5);
  core::panicking::panic("LazyLock instance has previously been poisoned", loc);
}

core::fmt::Result debug_lazy_lock(core::fmt::Formatter& f, const core::fmt::DebugRef* value) {
  return core::cell::once::debug_lazy_slot(f, "LazyLock", value);
}

}  // namespace nolm::std::sync::lazy_lock
