/*
 * Ends a failed allocation: one path passes size and alignment to the C-linkage handler, the other
 * ignores the layout and panics.
 */
#include "alloc/src/alloc.h"

#include "core/src/panicking.h"

namespace nolm::alloc::alloc {

void handle_alloc_error(Layout layout) {
  __nolm_alloc_error_handler(layout.size, layout.align);
}

namespace handle_alloc_error_ {

void ct_error(Layout) {
  static constexpr Location loc{"library/alloc/src/alloc", __LINE__, 1};
  core::panicking::panic("allocation failed", loc);
}

}  // namespace handle_alloc_error_

}  // namespace nolm::alloc::alloc
