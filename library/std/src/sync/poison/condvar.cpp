// The texts of the condition variable and its timed-wait result.

#include "std/src/sync/poison/condvar.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"

namespace nolm::std::sync::poison::condvar::internal {

core::fmt::Result wait_timeout_result_debug(bool timed_out, core::fmt::Formatter& f) {
  return f.debug_tuple("WaitTimeoutResult").field(timed_out).finish();
}

core::fmt::Result condvar_debug(core::fmt::Formatter& f) {
  return f.debug_struct("Condvar").finish_non_exhaustive();
}

}  // namespace nolm::std::sync::poison::condvar::internal
