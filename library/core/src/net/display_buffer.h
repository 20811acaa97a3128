// `DisplayBuffer<N>`: a fixed-capacity text buffer on the stack.
//
// The address printers render into one when the formatter asks for a width
// or precision, then pad the finished text as a whole. A write that would
// not fit fails and leaves the buffer as it was, so a partial form never
// reaches the output.
#pragma once

#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::net::display_buffer {

template <usize N>
class DisplayBuffer {
 public:
  constexpr DisplayBuffer() = default;

  fmt::Result write_str(Str s) {
    if (s.len > N - len_) return fmt::err();
    if (s.len != 0) __builtin_memcpy(buf_ + len_, s.ptr, s.len);
    len_ += s.len;
    return fmt::ok();
  }

  // The text written so far (only whole `write_str` texts, so valid UTF-8).
  Str as_str() const { return Str(buf_, len_); }
  usize len() const { return len_; }
  static constexpr usize capacity() { return N; }

 private:
  char buf_[N];
  usize len_ = 0;
};

}  // namespace nolm::core::net::display_buffer

namespace nolm::core::net {
using display_buffer::DisplayBuffer;
}  // namespace nolm::core::net
