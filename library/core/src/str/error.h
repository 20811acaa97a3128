// `Utf8Error`: where and why a byte span stopped being valid UTF-8.
//
//   valid_up_to  length of the longest valid prefix (a character boundary)
//   error_len    1, 2 or 3: a definitely invalid sequence of that many bytes
//                starts at valid_up_to; absent: the input ended inside a
//                sequence that more bytes could still complete
//
// Display: "invalid utf-8 sequence of {n} bytes from index {valid_up_to}"
// or "incomplete utf-8 byte sequence from index {valid_up_to}".
// Debug: "Utf8Error { valid_up_to: 2, error_len: Some(1) }".
#pragma once

#include <cstddef>

#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::str::error {

class Utf8Error {
 public:
  Utf8Error(usize valid_up_to, Option<u8> error_len)
      : valid_up_to_(valid_up_to), error_len_(error_len) {}

  usize valid_up_to() const { return valid_up_to_; }
  Option<u8> error_len() const { return error_len_; }

  friend bool operator==(const Utf8Error& a, const Utf8Error& b) {
    return a.valid_up_to_ == b.valid_up_to_ && a.error_len_ == b.error_len_;
  }

 private:
  usize valid_up_to_;
  Option<u8> error_len_;
};
static_assert(sizeof(Utf8Error) == 16, "a machine word and an optional byte");

NOLM_API fmt::Result display_utf8_error(const Utf8Error& e, fmt::Formatter& f);
NOLM_API fmt::Result debug_utf8_error(const Utf8Error& e, fmt::Formatter& f);

}  // namespace nolm::core::str::error

namespace nolm::core::str {
using error::Utf8Error;
}
namespace nolm {
using core::str::error::Utf8Error;
}

template <>
struct nolm::core::fmt::Display<nolm::core::str::error::Utf8Error> {
  static Result fmt(const nolm::core::str::error::Utf8Error& e, Formatter& f) {
    return nolm::core::str::error::display_utf8_error(e, f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::str::error::Utf8Error> {
  static Result fmt(const nolm::core::str::error::Utf8Error& e, Formatter& f) {
    return nolm::core::str::error::debug_utf8_error(e, f);
  }
};
