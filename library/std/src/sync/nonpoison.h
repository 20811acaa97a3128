// The non-poisoning side of the locks: `WouldBlock`, the error of a
// non-poisoning try-lock (there is no poisoned case to report).
//
// Display: "try_lock failed because the operation would block" (padded).
// Debug: the text "WouldBlock" as a quoted string.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::sync::nonpoison {

struct WouldBlock {
  friend constexpr bool operator==(WouldBlock, WouldBlock) { return true; }
};

namespace internal {
NOLM_API core::fmt::Result would_block_display(core::fmt::Formatter& f);
NOLM_API core::fmt::Result would_block_debug(core::fmt::Formatter& f);
}  // namespace internal

}  // namespace nolm::std::sync::nonpoison

template <>
struct nolm::core::fmt::Display<nolm::std::sync::nonpoison::WouldBlock> {
  static Result fmt(const nolm::std::sync::nonpoison::WouldBlock&, Formatter& f) {
    return nolm::std::sync::nonpoison::internal::would_block_display(f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::sync::nonpoison::WouldBlock> {
  static Result fmt(const nolm::std::sync::nonpoison::WouldBlock&, Formatter& f) {
    return nolm::std::sync::nonpoison::internal::would_block_debug(f);
  }
};
