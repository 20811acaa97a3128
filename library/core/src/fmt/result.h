// The result of every formatting operation and the formatting error.
//
// A formatting function returns one byte: 0 for success, 1 for failure. The
// failure carries no data; the writer that failed knows why.
#pragma once

#include "core/src/ops/try.h"
#include "core/src/primitive.h"

namespace nolm::core::fmt {

// The formatting error. Its Display pads "an error occurred when formatting
// an argument"; its Debug writes "Error".
struct Error {
  friend constexpr bool operator==(Error, Error) { return true; }
};

struct [[nodiscard]] Result {
  u8 failed;

  constexpr bool is_ok() const { return failed == 0; }
  constexpr bool is_err() const { return failed != 0; }
  friend constexpr bool operator==(Result a, Result b) { return a.failed == b.failed; }
};
static_assert(sizeof(Result) == 1);

inline constexpr Result ok() {
  return Result{0};
}
inline constexpr Result err() {
  return Result{1};
}

}  // namespace nolm::core::fmt

template <>
struct nolm::core::ops::TryTrait<nolm::core::fmt::Result> {
  static constexpr bool is_break(nolm::core::fmt::Result r) { return r.is_err(); }
  static constexpr nolm::core::fmt::Result residual(nolm::core::fmt::Result r) { return r; }
  static constexpr void output(nolm::core::fmt::Result) {}
};
