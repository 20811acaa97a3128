// The out-of-line parts of `LazyCell`.

#include "core/src/cell/lazy.h"

#include "core/src/panicking.h"

namespace nolm::core::cell::lazy {

// Does not return, which keeps `really_init` from moving out of a function it has already
// destroyed when the cell is forced again.
void panic_poisoned() {
  static constexpr Location loc = Location::at("library/core/src/cell/lazy", __LINE__, 5);
  panicking::panic("LazyCell instance has previously been poisoned", loc);
}

fmt::Result debug_lazy_cell(fmt::Formatter& f, const fmt::DebugRef* value) {
  return once::debug_lazy_slot(f, "LazyCell", value);
}

}  // namespace nolm::core::cell::lazy
