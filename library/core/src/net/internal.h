// Shared by the address printers: the padded path, which renders the
// unpadded form into a `DisplayBuffer` sized for the longest form and then
// pads it as one text.
#pragma once

#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/write.h"
#include "core/src/net/display_buffer.h"
#include "core/src/primitive.h"
#include "core/src/result.h"

namespace nolm::core::net::internal {

inline bool wants_padding(const fmt::Formatter& f) {
  return f.width().is_some() || f.precision().is_some();
}

// A form that does not fit the buffer cannot come from a valid value;
// it panics as the failed unwrap of the buffered write.
[[noreturn]] NOLM_COLD void buffer_overflow_panic();

template <usize N, class T>
fmt::Result pad_through_buffer(fmt::Formatter& f, const T& value,
                               fmt::Result (*display)(const T&, fmt::Formatter&)) {
  DisplayBuffer<N> buf;
  fmt::Formatter plain(fmt::as_write(buf));
  if (display(value, plain).is_err()) buffer_overflow_panic();
  return f.pad(buf.as_str());
}

}  // namespace nolm::core::net::internal
