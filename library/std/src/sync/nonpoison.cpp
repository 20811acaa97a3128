// The texts of the non-poisoning locks.

#include "std/src/sync/nonpoison.h"

#include "core/src/fmt/builtins.h"
#include "core/src/str/str.h"

namespace nolm::std::sync::nonpoison::internal {

// Writes the two texts of `WouldBlock`: the Display form goes through `pad`, so the formatter's
// padding applies, while the Debug form comes out quoted.
core::fmt::Result would_block_display(core::fmt::Formatter& f) {
  return f.pad("try_lock failed because the operation would block");
}

core::fmt::Result would_block_debug(core::fmt::Formatter& f) {
  return core::fmt::debug_str("WouldBlock", f);
}

}  // namespace nolm::std::sync::nonpoison::internal
