#include "std/src/io/io_slice.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "core/src/panicking.h"

namespace nolm::std::io {

namespace io_slice {

// Both panics name the module of the reader and writer interfaces.
void advance_beyond_length() {
  static constexpr Location loc = Location::at("library/std/src/io/mod", 1371, 13);
  core::panicking::panic("advancing IoSlice beyond its length", loc);
}

void advance_slices_beyond_length() {
  static constexpr Location loc = Location::at("library/std/src/io/mod", 1502, 13);
  core::panicking::panic("advancing io slices beyond their length", loc);
}

}  // namespace io_slice

namespace {

// Shared by both span types: they have the same layout and the same rule.
template <class S>
void advance_spans(Slice<S>& bufs, usize n) {
  usize remove = 0;
  usize left = n;
  for (const S& buf : bufs) {
    if (buf.len() > left) break;
    left -= buf.len();
    ++remove;
  }
  bufs = Slice<S>(bufs.ptr + remove, bufs.len - remove);
  if (bufs.is_empty()) {
    if (left != 0) io_slice::advance_slices_beyond_length();
  } else {
    bufs.ptr[0].advance(left);
  }
}

}  // namespace

void IoSlice::advance_slices(Slice<IoSlice>& bufs, usize n) {
  advance_spans(bufs, n);
}

void IoSliceMut::advance_slices(Slice<IoSliceMut>& bufs, usize n) {
  advance_spans(bufs, n);
}

}  // namespace nolm::std::io

namespace nolm::core::fmt {

Result Debug<std::io::IoSlice>::fmt(const std::io::IoSlice& s, Formatter& f) {
  return f.debug_list().entries(s.as_slice()).finish();
}

Result Debug<std::io::IoSliceMut>::fmt(const std::io::IoSliceMut& s, Formatter& f) {
  return f.debug_list().entries(s.as_slice()).finish();
}

}  // namespace nolm::core::fmt
