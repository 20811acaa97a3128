#include "alloc/src/collections/try_reserve_error.h"

#include "core/src/fmt/num.h"
#include "core/src/ops/try.h"

namespace nolm::alloc::collections {

core::fmt::Result display_try_reserve_error(const TryReserveError& e, core::fmt::Formatter& f) {
  NOLM_TRY(f.write_str("memory allocation failed"));
  return f.write_str(e.is_capacity_overflow()
                         ? Str(" because the computed capacity exceeded the collection's maximum")
                         : Str(" because the memory allocator returned an error"));
}

core::fmt::Result debug_try_reserve_error(const TryReserveError& e, core::fmt::Formatter& f) {
  if (e.is_capacity_overflow()) return f.write_str("TryReserveError { kind: CapacityOverflow }");
  NOLM_TRY(f.write_str("TryReserveError { kind: AllocError { layout: Layout { size: "));
  NOLM_TRY(core::fmt::Debug<usize>::fmt(e.layout().size, f));
  NOLM_TRY(f.write_str(", align: "));
  NOLM_TRY(core::fmt::Debug<usize>::fmt(e.layout().align, f));
  return f.write_str(" } } }");
}

}  // namespace nolm::alloc::collections
