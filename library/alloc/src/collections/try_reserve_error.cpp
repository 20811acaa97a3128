/*
 * Renders a `TryReserveError` as a plain sentence or as a nested debug dump. The dump works from
 * the outside in, each level pairing a pointer to its inner value with the function that prints
 * it.
 */
#include "alloc/src/collections/try_reserve_error.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "core/src/ops/try.h"

namespace nolm::alloc::collections {

core::fmt::Result display_try_reserve_error(const TryReserveError& e, core::fmt::Formatter& f) {
  // A failed write returns here, so the reason is not attempted after it.
  NOLM_TRY(f.write_str("memory allocation failed"));
  return f.write_str(e.is_capacity_overflow()
                         ? Str(" because the computed capacity exceeded the collection's maximum")
                         : Str(" because the memory allocator returned an error"));
}

namespace {

core::fmt::Result debug_layout(const void* value, core::fmt::Formatter& f) {
  // The cast is unchecked: it relies on `debug_kind` pairing this function with a `Layout`
  // pointer.
  const Layout& layout = *static_cast<const Layout*>(value);
  return f.debug_struct_field2_finish("Layout", "size", layout.size, "align", layout.align);
}

// "CapacityOverflow" or "AllocError { layout: Layout { size: S, align: A } }".
core::fmt::Result debug_kind(const void* value, core::fmt::Formatter& f) {
  const TryReserveErrorKind& kind = *static_cast<const TryReserveErrorKind*>(value);
  // Leaves before `layout`, which `capacity_overflow()` fills with just {0, 0}.
  if (kind.tag == TryReserveErrorKindTag::CapacityOverflow) return f.write_str("CapacityOverflow");
  return f.debug_struct_field1_finish("AllocError", "layout",
                                      core::fmt::DebugRef(&kind.layout, &debug_layout));
}

}  // namespace

core::fmt::Result debug_try_reserve_error(const TryReserveError& e, core::fmt::Formatter& f) {
  // `kind()` returns a reference to the member, so this address stays valid while `e` lives.
  return f.debug_struct_field1_finish("TryReserveError", "kind",
                                      core::fmt::DebugRef(&e.kind(), &debug_kind));
}

}  // namespace nolm::alloc::collections
