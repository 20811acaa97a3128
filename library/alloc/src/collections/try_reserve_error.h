// `TryReserveError`: why a collection could not get the memory it asked for.
//
// Two causes:
//   CapacityOverflow  the requested capacity cannot be represented: the
//                     element count overflowed, or the block would exceed the
//                     largest allocation (2^63 - alignment bytes). The
//                     allocator was not called.
//   AllocError        the allocator refused the request; the error carries
//                     the refused layout (size, alignment).
//
// The `try_` forms of the growable types return it; the panicking forms hand
// it to `raw_vec::handle_error`, which never returns.
#pragma once

#include "alloc/src/alloc.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::alloc::collections {

enum class TryReserveErrorKindTag : u8 { CapacityOverflow = 0, AllocError = 1 };

struct TryReserveErrorKind {
  TryReserveErrorKindTag tag;
  Layout layout;  // meaningful for AllocError only

  friend constexpr bool operator==(const TryReserveErrorKind& a, const TryReserveErrorKind& b) {
    return a.tag == b.tag &&
           (a.tag == TryReserveErrorKindTag::CapacityOverflow || a.layout == b.layout);
  }
};

class TryReserveError {
 public:
  static constexpr TryReserveError capacity_overflow() {
    return TryReserveError({TryReserveErrorKindTag::CapacityOverflow, Layout{0, 0}});
  }
  static constexpr TryReserveError alloc_error(Layout layout) {
    return TryReserveError({TryReserveErrorKindTag::AllocError, layout});
  }

  constexpr const TryReserveErrorKind& kind() const { return kind_; }
  constexpr bool is_capacity_overflow() const {
    return kind_.tag == TryReserveErrorKindTag::CapacityOverflow;
  }
  constexpr bool is_alloc_error() const { return kind_.tag == TryReserveErrorKindTag::AllocError; }
  // The refused layout of an AllocError.
  constexpr Layout layout() const { return kind_.layout; }

  friend constexpr bool operator==(const TryReserveError& a, const TryReserveError& b) {
    return a.kind_ == b.kind_;
  }

 private:
  constexpr explicit TryReserveError(TryReserveErrorKind kind) : kind_(kind) {}

  TryReserveErrorKind kind_;
};

// "memory allocation failed" and the reason.
NOLM_API core::fmt::Result display_try_reserve_error(const TryReserveError& e,
                                                     core::fmt::Formatter& f);
// "TryReserveError { kind: CapacityOverflow }" or
// "TryReserveError { kind: AllocError { layout: Layout { size: S, align: A } } }".
NOLM_API core::fmt::Result debug_try_reserve_error(const TryReserveError& e,
                                                   core::fmt::Formatter& f);

}  // namespace nolm::alloc::collections

namespace nolm::core::fmt {
template <>
struct Display<alloc::collections::TryReserveError> {
  static Result fmt(const alloc::collections::TryReserveError& e, Formatter& f) {
    return alloc::collections::display_try_reserve_error(e, f);
  }
};
template <>
struct Debug<alloc::collections::TryReserveError> {
  static Result fmt(const alloc::collections::TryReserveError& e, Formatter& f) {
    return alloc::collections::debug_try_reserve_error(e, f);
  }
};
}  // namespace nolm::core::fmt
