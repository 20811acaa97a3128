// `BufWriter<W>`: collects small writes into one write of the inner writer.
//
// Layout: the buffer (a byte vector: capacity, pointer, length), the flag
// `panicked`, then the inner writer. The buffer's capacity is fixed at
// creation and it never grows: a write that does not fit flushes what is
// buffered first, and a write at least as large as the capacity goes
// straight to the inner writer without a copy.
//
// `panicked` is set while the inner writer runs one of our write calls and
// cleared when it returns. If the inner writer unwinds, the flag stays set:
// how much of the data it took is then unknown, so the buffered bytes are
// never written by the drop, and `into_parts` hands them out only inside a
// `WriterPanicked`. The drop otherwise flushes and ignores any error.
//
// The fast paths of `write` and `write_all` (the bytes fit in the spare
// capacity) are inline; the rest is out of line, and the flushing loop
// itself is the library's `flush_buffer`.
//
// Debug: `BufWriter { writer: <writer>, buffer: <length>/<capacity> }`.
// `WriterPanicked` displays "BufWriter inner writer panicked, what data
// remains unwritten is not known" and debugs as
// `WriterPanicked { buffer: <length>/<capacity> }`.
#pragma once

#include <cstddef>
#include <utility>

#include "alloc/src/vec/vec.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/buffered/core.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::io::buffered {

template <class W>
class LineWriterShim;

// The buffered bytes of a writer whose inner writer panicked.
class WriterPanicked {
 public:
  explicit WriterPanicked(::nolm::alloc::vec::Vec<u8> buf) : buf_(::std::move(buf)) {}
  // The bytes that were buffered; some of them may have been written.
  ::nolm::alloc::vec::Vec<u8> into_inner() && { return ::std::move(buf_); }
  const ::nolm::alloc::vec::Vec<u8>& buffer() const { return buf_; }

  static constexpr Str DESCRIPTION =
      "BufWriter inner writer panicked, what data remains unwritten is not known";

 private:
  ::nolm::alloc::vec::Vec<u8> buf_;
};

// A writer that could not be flushed when it was unwrapped, with the error.
template <class W>
class IntoInnerError {
 public:
  IntoInnerError(W writer, Error error)
      : writer_(::std::move(writer)), error_(::std::move(error)) {}

  const Error& error() const { return error_; }
  Error into_error() && { return ::std::move(error_); }
  // The writer, still holding its unwritten bytes.
  W into_inner() && { return ::std::move(writer_); }
  W& writer() { return writer_; }
  // The error and the writer.
  ::std::pair<Error, W> into_parts() && { return {::std::move(error_), ::std::move(writer_)}; }

 private:
  W writer_;
  Error error_;
};

// What `BufWriter::into_parts` gives: the inner writer and the unwritten
// bytes (or, after a panic of the inner writer, a `WriterPanicked`).
template <class W>
struct BufWriterParts {
  W writer;
  core::result::Result<::nolm::alloc::vec::Vec<u8>, WriterPanicked> buffer;
};

template <class W>
class BufWriter : public io::Write<BufWriter<W>> {
 public:
  // A writer with the default capacity (DEFAULT_BUF_SIZE bytes).
  explicit BufWriter(W inner) : BufWriter(DEFAULT_BUF_SIZE, ::std::move(inner)) {}
  BufWriter(usize capacity, W inner)
      : buf_(::nolm::alloc::vec::Vec<u8>::with_capacity(capacity)),
        panicked_(false),
        inner_(::std::move(inner)) {}
  static BufWriter new_(W inner) { return BufWriter(::std::move(inner)); }
  static BufWriter with_capacity(usize capacity, W inner) {
    return BufWriter(capacity, ::std::move(inner));
  }

  // Moving takes the buffer along; the moved-from writer is empty and its
  // drop writes nothing. Assigning first drops the old value: its buffered
  // bytes are flushed as by the destructor.
  BufWriter(BufWriter&& o) noexcept
      : buf_(::std::move(o.buf_)), panicked_(o.panicked_), inner_(::std::move(o.inner_)) {
    o.panicked_ = false;
  }
  BufWriter& operator=(BufWriter&& o) noexcept(false) {
    if (this != &o) {
      if (!panicked_) {
        io::Result<Unit> ignored = flush_buf();
        (void)ignored;
      }
      buf_ = ::std::move(o.buf_);
      panicked_ = o.panicked_;
      o.panicked_ = false;
      inner_ = ::std::move(o.inner_);
    }
    return *this;
  }
  BufWriter(const BufWriter&) = delete;
  BufWriter& operator=(const BufWriter&) = delete;

  ~BufWriter() noexcept(false) {
    check_layout();
    if (!panicked_) {
      io::Result<Unit> ignored = flush_buf();
      (void)ignored;
    }
  }

  const W& get_ref() const { return inner_; }
  // Writing to the inner writer directly bypasses the buffered bytes.
  W& get_mut() { return inner_; }
  // The buffered bytes.
  Slice<const u8> buffer() const { return buf_.as_slice(); }
  usize capacity() const { return buf_.capacity(); }
  bool panicked() const { return panicked_; }

  // Flushes, then gives the inner writer; on a flush error, the error and
  // this writer (with its unwritten bytes) come back instead.
  core::result::Result<W, IntoInnerError<BufWriter>> into_inner() && {
    io::Result<Unit> r = flush_buf();
    if (r.is_err()) {
      return core::result::Err(
          IntoInnerError<BufWriter>(::std::move(*this), ::std::move(r).error()));
    }
    return core::result::Ok(::std::move(*this).into_parts().writer);
  }

  // Takes the writer apart without flushing.
  BufWriterParts<W> into_parts() && {
    ::nolm::alloc::vec::Vec<u8> bytes = ::std::move(buf_);
    bool panicked = panicked_;
    panicked_ = false;
    if (panicked) {
      return BufWriterParts<W>{::std::move(inner_),
                               core::result::Err(WriterPanicked(::std::move(bytes)))};
    }
    return BufWriterParts<W>{::std::move(inner_), core::result::Ok(::std::move(bytes))};
  }

  // ---- Write

  io::Result<usize> write(Slice<const u8> src) {
    if (NOLM_LIKELY(src.len < spare_capacity())) {
      append_unchecked(src);
      return core::result::Ok(src.len);
    }
    return write_cold(src);
  }

  io::Result<Unit> write_all(Slice<const u8> src) {
    if (NOLM_LIKELY(src.len < spare_capacity())) {
      append_unchecked(src);
      return core::result::Ok();
    }
    return write_all_cold(src);
  }

  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    usize total = saturating_total_len(bufs);
    if (!buf_.is_empty() && total > spare_capacity()) NOLM_TRY(flush_buf());
    if (total >= buf_.capacity()) return inner_write_vectored(bufs);
    for (const IoSlice& b : bufs) append_unchecked(b.as_slice());
    return core::result::Ok(total);
  }
  bool is_write_vectored() const { return inner_.is_write_vectored(); }

  io::Result<Unit> flush() {
    NOLM_TRY(flush_buf());
    return inner_.flush();
  }

  // Writes every buffered byte to the inner writer; what could not be
  // written stays at the front of the buffer.
  io::Result<Unit> flush_buf() {
    if (buf_.is_empty()) return core::result::Ok();
    return flush_buffer(buf_, panicked_, WriteFnRef::of(inner_));
  }

  usize spare_capacity() const { return buf_.capacity() - buf_.len(); }

 private:
  friend class LineWriterShim<W>;

  [[gnu::noinline]] io::Result<usize> write_cold(Slice<const u8> src) {
    if (src.len > spare_capacity()) NOLM_TRY(flush_buf());
    if (src.len < buf_.capacity()) {
      append_unchecked(src);
      return core::result::Ok(src.len);
    }
    return inner_write(src);
  }

  [[gnu::noinline]] io::Result<Unit> write_all_cold(Slice<const u8> src) {
    if (src.len > spare_capacity()) NOLM_TRY(flush_buf());
    if (src.len < buf_.capacity()) {
      append_unchecked(src);
      return core::result::Ok();
    }
    return inner_write_all(src);
  }

  // Appends as much of `src` as fits in the spare capacity, never
  // flushing; returns the count appended.
  usize write_to_buf(Slice<const u8> src) {
    usize spare = spare_capacity();
    usize n = src.len < spare ? src.len : spare;
    append_unchecked(Slice<const u8>(src.ptr, n));
    return n;
  }

  // The caller has checked that `src` fits.
  void append_unchecked(Slice<const u8> src) {
    usize len = buf_.len();
    if (src.len != 0) __builtin_memcpy(buf_.data() + len, src.ptr, src.len);
    buf_.set_len(len + src.len);
  }

  // Calls into the inner writer, with `panicked` set for their duration.
  io::Result<usize> inner_write(Slice<const u8> src) {
    panicked_ = true;
    io::Result<usize> r = inner_.write(src);
    panicked_ = false;
    return r;
  }
  io::Result<Unit> inner_write_all(Slice<const u8> src) {
    panicked_ = true;
    io::Result<Unit> r = inner_.write_all(src);
    panicked_ = false;
    return r;
  }
  io::Result<usize> inner_write_vectored(Slice<const IoSlice> bufs) {
    panicked_ = true;
    io::Result<usize> r = inner_.write_vectored(bufs);
    panicked_ = false;
    return r;
  }

  static void check_layout() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(BufWriter, buf_) == 0 && offsetof(BufWriter, panicked_) == 24,
                  "BufWriter is (buffer, panicked, inner writer)");
#pragma GCC diagnostic pop
  }

  ::nolm::alloc::vec::Vec<u8> buf_;
  bool panicked_;
  W inner_;
};

}  // namespace nolm::std::io::buffered

namespace nolm::std::io {
using buffered::BufWriter;
using buffered::BufWriterParts;
using buffered::IntoInnerError;
using buffered::WriterPanicked;
}  // namespace nolm::std::io

template <class W>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, W>
struct nolm::core::fmt::Debug<nolm::std::io::buffered::BufWriter<W>> {
  static Result fmt(const nolm::std::io::buffered::BufWriter<W>& w, Formatter& f) {
    return nolm::std::io::buffered::debug_buffered(f, "BufWriter", "writer", w.get_ref(),
                                                   w.buffer().len, w.capacity());
  }
};

template <>
struct nolm::core::fmt::Display<nolm::std::io::buffered::WriterPanicked> {
  static Result fmt(const nolm::std::io::buffered::WriterPanicked&, Formatter& f) {
    return f.write_str(nolm::std::io::buffered::WriterPanicked::DESCRIPTION);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::io::buffered::WriterPanicked> {
  static Result fmt(const nolm::std::io::buffered::WriterPanicked& e, Formatter& f) {
    return nolm::std::io::buffered::debug_writer_panicked(f, e.buffer().len(),
                                                          e.buffer().capacity());
  }
};

// An `IntoInnerError` shows as its error.
template <class W>
struct nolm::core::fmt::Display<nolm::std::io::buffered::IntoInnerError<W>> {
  static Result fmt(const nolm::std::io::buffered::IntoInnerError<W>& e, Formatter& f) {
    return Display<nolm::std::io::Error>::fmt(e.error(), f);
  }
};
template <class W>
struct nolm::core::fmt::Debug<nolm::std::io::buffered::IntoInnerError<W>> {
  static Result fmt(const nolm::std::io::buffered::IntoInnerError<W>& e, Formatter& f) {
    return Debug<nolm::std::io::Error>::fmt(e.error(), f);
  }
};
