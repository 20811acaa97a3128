/*
 * Ends a sort by panicking when merge cursors fail to meet; one non-template definition serves
 * every element type.
 */
#include "core/src/slice/sort/shared/smallsort.h"

#include "core/src/panicking.h"

namespace nolm::core::slice::sort::shared::smallsort {

void panic_on_ord_violation() {
  panicking::panic(
      Str("user-provided comparison function does not correctly implement a total order"));
}

}  // namespace nolm::core::slice::sort::shared::smallsort
