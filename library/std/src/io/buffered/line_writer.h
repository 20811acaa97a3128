// `LineWriter<W>`: a `BufWriter` that pushes complete lines out at once.
//
// It is exactly a `BufWriter` (1024 bytes unless chosen otherwise); every
// write goes through the line rules of `LineWriterShim`, so text up to the
// last line feed of a write reaches the inner writer before the call
// returns and only an incomplete line stays buffered. A capacity of 0
// buffers nothing: every write goes straight through. Dropping it flushes
// like the `BufWriter` it is.
//
// Debug: `LineWriter { writer: <writer>, buffer: <length>/<capacity> }`.
#pragma once

#include <utility>

#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/buffered/buf_writer.h"
#include "std/src/io/buffered/core.h"
#include "std/src/io/buffered/line_writer_shim.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::io::buffered {

template <class W>
class LineWriter : public io::Write<LineWriter<W>> {
 public:
  static constexpr usize DEFAULT_CAPACITY = 1024;

  explicit LineWriter(W inner) : LineWriter(DEFAULT_CAPACITY, ::std::move(inner)) {}
  LineWriter(usize capacity, W inner) : inner_(capacity, ::std::move(inner)) {}
  static LineWriter new_(W inner) { return LineWriter(::std::move(inner)); }
  static LineWriter with_capacity(usize capacity, W inner) {
    return LineWriter(capacity, ::std::move(inner));
  }

  LineWriter(LineWriter&&) = default;
  // Flushes the old value's buffered bytes first, like its drop.
  LineWriter& operator=(LineWriter&&) = default;
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  const W& get_ref() const { return inner_.get_ref(); }
  W& get_mut() { return inner_.get_mut(); }
  // The buffered writer underneath.
  const BufWriter<W>& buf_writer() const { return inner_; }
  BufWriter<W>& buf_writer() { return inner_; }
  Slice<const u8> buffer() const { return inner_.buffer(); }
  usize capacity() const { return inner_.capacity(); }

  // Flushes, then gives the inner writer; on a flush error, the error and
  // this writer come back instead.
  core::result::Result<W, IntoInnerError<LineWriter>> into_inner() && {
    auto r = ::std::move(inner_).into_inner();
    if (r.is_ok()) return core::result::Ok(::std::move(r).value());
    auto [error, writer] = ::std::move(r).error().into_parts();
    return core::result::Err(
        IntoInnerError<LineWriter>(LineWriter(::std::move(writer)), ::std::move(error)));
  }

  // ---- Write

  io::Result<usize> write(Slice<const u8> src) { return shim().write(src); }
  io::Result<Unit> write_all(Slice<const u8> src) { return shim().write_all(src); }
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    return shim().write_vectored(bufs);
  }
  bool is_write_vectored() const { return inner_.is_write_vectored(); }
  io::Result<Unit> flush() { return inner_.flush(); }

 private:
  explicit LineWriter(BufWriter<W>&& inner) : inner_(::std::move(inner)) {}
  LineWriterShim<W> shim() { return LineWriterShim<W>(inner_); }

  BufWriter<W> inner_;
};

}  // namespace nolm::std::io::buffered

namespace nolm::std::io {
using buffered::LineWriter;
}  // namespace nolm::std::io

template <class W>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, W>
struct nolm::core::fmt::Debug<nolm::std::io::buffered::LineWriter<W>> {
  static Result fmt(const nolm::std::io::buffered::LineWriter<W>& w, Formatter& f) {
    return nolm::std::io::buffered::debug_buffered(f, "LineWriter", "writer", w.get_ref(),
                                                   w.buffer().len, w.capacity());
  }
};
