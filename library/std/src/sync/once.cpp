// The Debug forms of `Once` and `OnceState`.

#include "std/src/sync/once.h"

#include "core/src/fmt/builtins.h"

namespace nolm::std::sync::once {

core::fmt::Result debug_once(core::fmt::Formatter& f) {
  return f.debug_struct("Once").finish_non_exhaustive();
}

core::fmt::Result debug_once_state(const OnceState& state, core::fmt::Formatter& f) {
  const bool poisoned = state.is_poisoned();
  return f.debug_struct_field1_finish("OnceState", "poisoned", poisoned);
}

}  // namespace nolm::std::sync::once
