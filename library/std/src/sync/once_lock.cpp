// The Debug shape of `OnceLock`.

#include "std/src/sync/once_lock.h"

namespace nolm::std::sync::once_lock {

core::fmt::Result debug_once_lock(core::fmt::Formatter& f, const core::fmt::DebugRef* value) {
  return core::cell::once::debug_lazy_slot(f, "OnceLock", value);
}

}  // namespace nolm::std::sync::once_lock
