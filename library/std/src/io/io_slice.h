// `IoSlice` / `IoSliceMut`: one byte span of a vectored read or write.
//
// Each is exactly one `::iovec` (start pointer, length), so a slice of them
// goes to readv/writev unchanged:
//
//   offset 0  void*  iov_base   first byte of the span
//   offset 8  usize  iov_len    number of bytes
//
// `advance(n)` drops the first n bytes of one span; `advance_slices(bufs, n)`
// drops the first n bytes of a sequence of spans: every span written
// completely is removed from the front of `bufs`, and the first remaining
// one is shortened by the rest. Advancing past the end panics ("advancing
// IoSlice beyond its length", "advancing io slices beyond their length").
//
// Debug prints the bytes as a list of decimal numbers: "[104, 105]".
#pragma once

#include <stddef.h>
#include <sys/uio.h>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::io {

namespace io_slice {
// The two panics of advancing, reported at a fixed place in the library.
[[noreturn]] NOLM_API NOLM_COLD void advance_beyond_length();
[[noreturn]] NOLM_API NOLM_COLD void advance_slices_beyond_length();

// Drops the first `n` bytes of the span `v` (both span types).
inline void advance(::iovec& v, usize n) {
  if (NOLM_UNLIKELY(n > v.iov_len)) advance_beyond_length();
  v.iov_base = static_cast<u8*>(v.iov_base) + n;
  v.iov_len -= n;
}
}  // namespace io_slice

// A shared span for vectored writes.
class IoSlice {
 public:
  IoSlice() : vec_{nullptr, 0} {}
  IoSlice(Slice<const u8> buf) : vec_{const_cast<u8*>(buf.ptr), buf.len} {}

  Slice<const u8> as_slice() const {
    return Slice<const u8>(static_cast<const u8*>(vec_.iov_base), vec_.iov_len);
  }
  Slice<const u8> into_slice() const { return as_slice(); }
  usize len() const { return vec_.iov_len; }
  bool is_empty() const { return vec_.iov_len == 0; }
  const ::iovec& as_iovec() const { return vec_; }

  // Drops the first `n` bytes; panics when `n` exceeds the length.
  void advance(usize n) { io_slice::advance(vec_, n); }
  // Drops the first `n` bytes of the spans of `bufs`, removing every span
  // that is consumed completely from the front of `bufs`.
  NOLM_API static void advance_slices(Slice<IoSlice>& bufs, usize n);

 private:
  ::iovec vec_;
};
static_assert(sizeof(IoSlice) == sizeof(::iovec) && alignof(IoSlice) == alignof(::iovec));

// A mutable span for vectored reads.
class IoSliceMut {
 public:
  IoSliceMut() : vec_{nullptr, 0} {}
  IoSliceMut(Slice<u8> buf) : vec_{buf.ptr, buf.len} {}

  Slice<const u8> as_slice() const {
    return Slice<const u8>(static_cast<const u8*>(vec_.iov_base), vec_.iov_len);
  }
  Slice<u8> as_mut_slice() const {
    return Slice<u8>(static_cast<u8*>(vec_.iov_base), vec_.iov_len);
  }
  Slice<u8> into_slice() const { return as_mut_slice(); }
  usize len() const { return vec_.iov_len; }
  bool is_empty() const { return vec_.iov_len == 0; }
  const ::iovec& as_iovec() const { return vec_; }

  // Drops the first `n` bytes; panics when `n` exceeds the length.
  void advance(usize n) { io_slice::advance(vec_, n); }
  NOLM_API static void advance_slices(Slice<IoSliceMut>& bufs, usize n);

 private:
  ::iovec vec_;
};
static_assert(sizeof(IoSliceMut) == sizeof(::iovec) && alignof(IoSliceMut) == alignof(::iovec));

// The layouts match the kernel's record field for field.
static_assert(offsetof(::iovec, iov_base) == 0 && offsetof(::iovec, iov_len) == 8 &&
              sizeof(::iovec) == 16);

}  // namespace nolm::std::io

template <>
struct nolm::core::fmt::Debug<nolm::std::io::IoSlice> {
  NOLM_API static Result fmt(const nolm::std::io::IoSlice& s, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::io::IoSliceMut> {
  NOLM_API static Result fmt(const nolm::std::io::IoSliceMut& s, Formatter& f);
};
