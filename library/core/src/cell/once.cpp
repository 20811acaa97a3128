// The out-of-line parts of the lazily filled cells: the re-entrancy panic
// and the Debug shape with its "<uninit>" placeholder.

#include "core/src/cell/once.h"

#include "core/src/panicking.h"

namespace nolm::core::cell::once {

void panic_reentrant_init() {
  static constexpr Location loc = Location::at("library/core/src/cell/once", __LINE__, 5);
  panicking::panic("reentrant init", loc);
}

namespace {
// Written as it is in place of a value that does not exist yet.
struct Uninit {};
}  // namespace

}  // namespace nolm::core::cell::once

template <>
struct nolm::core::fmt::Debug<nolm::core::cell::once::Uninit> {
  static Result fmt(const nolm::core::cell::once::Uninit&, Formatter& f) {
    return f.write_str("<uninit>");
  }
};

namespace nolm::core::cell::once {

fmt::Result debug_lazy_slot(fmt::Formatter& f, Str name, const fmt::DebugRef* value) {
  if (value != nullptr) return f.debug_tuple_field1_finish(name, *value);
  return f.debug_tuple_field1_finish(name, Uninit{});
}

fmt::Result debug_once_cell(fmt::Formatter& f, const fmt::DebugRef* value) {
  return debug_lazy_slot(f, "OnceCell", value);
}

}  // namespace nolm::core::cell::once
