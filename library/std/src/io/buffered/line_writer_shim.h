// `LineWriterShim<W>`: the line rules of `LineWriter`, run on a borrowed
// `BufWriter`.
//
// Complete lines go to the inner writer at once, with one call straight
// from the caller's memory; only the incomplete last line is buffered. In
// detail, for `write(src)`:
//
//   no line feed in src    flush first if the buffer ends a line, then
//                          the ordinary buffered write
//   last line feed at i    flush the buffer, write src[0..=i] (L bytes)
//                          with one inner call (count F), then buffer a tail:
//     F == L               src[F..], unless it is at least the capacity
//                          (then it is left for the caller's next write)
//     L - F <= capacity    the unwritten rest of the lines, src[F..L]
//     otherwise            the window src[F..F+capacity] up to its last
//                          line feed, or the whole window without one
//   and return F plus what fitted of the tail (the buffer never flushes
//   for the tail).
//
// `write_all` writes the lines whole (straight through when nothing is
// buffered) and buffers the tail; `write_vectored` applies the same idea to
// the slices up to the last one holding a line feed.
#pragma once

#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "std/src/io/buffered/buf_writer.h"
#include "std/src/io/buffered/core.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::io::buffered {

template <class W>
class LineWriterShim : public io::Write<LineWriterShim<W>> {
 public:
  explicit LineWriterShim(BufWriter<W>& buffer) : buffer_(buffer) {}

  io::Result<usize> write(Slice<const u8> src) {
    Option<usize> newline = last_newline(src);
    if (newline.is_none()) {
      NOLM_TRY(flush_if_completed_line());
      return buffer_.write(src);
    }
    usize lines_len = *newline + 1;
    NOLM_TRY(buffer_.flush_buf());
    usize flushed = NOLM_TRY(buffer_.inner_write(src.slice_unchecked(0, lines_len)));
    if (flushed == 0) return core::result::Ok(usize(0));

    usize capacity = buffer_.capacity();
    Slice<const u8> tail;
    if (flushed >= lines_len) {
      tail = src.subslice(flushed, src.len);
      if (tail.len >= capacity) return core::result::Ok(flushed);
    } else if (lines_len - flushed <= capacity) {
      tail = src.slice_unchecked(flushed, lines_len);
    } else {
      Slice<const u8> window = src.slice_unchecked(flushed, flushed + capacity);
      Option<usize> last = last_newline(window);
      tail = last.is_some() ? window.slice_unchecked(0, *last + 1) : window;
    }
    return core::result::Ok(flushed + buffer_.write_to_buf(tail));
  }

  io::Result<Unit> write_all(Slice<const u8> src) {
    Option<usize> newline = last_newline(src);
    if (newline.is_none()) {
      NOLM_TRY(flush_if_completed_line());
      return buffer_.write_all(src);
    }
    Slice<const u8> lines = src.slice_unchecked(0, *newline + 1);
    Slice<const u8> tail = src.slice_unchecked(*newline + 1, src.len);
    if (buffer_.buffer().is_empty()) {
      NOLM_TRY(buffer_.inner_write_all(lines));
    } else {
      NOLM_TRY(buffer_.write_all(lines));
      NOLM_TRY(buffer_.flush_buf());
    }
    return buffer_.write_all(tail);
  }

  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    Option<usize> last = last_slice_with_newline(bufs);
    if (last.is_none()) {
      NOLM_TRY(flush_if_completed_line());
      return buffer_.write_vectored(bufs);
    }
    Slice<const IoSlice> lines = bufs.slice_unchecked(0, *last + 1);
    Slice<const IoSlice> tail = bufs.slice_unchecked(*last + 1, bufs.len);
    NOLM_TRY(buffer_.flush_buf());
    usize flushed = NOLM_TRY(buffer_.inner_write_vectored(lines));
    if (flushed == 0) return core::result::Ok(usize(0));
    if (flushed < saturating_total_len(lines)) return core::result::Ok(flushed);

    usize appended = 0;
    for (const IoSlice& b : tail) {
      if (b.is_empty()) continue;
      usize n = buffer_.write_to_buf(b.as_slice());
      if (n == 0) break;
      appended += n;
    }
    return core::result::Ok(flushed + appended);
  }
  bool is_write_vectored() const { return buffer_.is_write_vectored(); }

  io::Result<Unit> flush() { return buffer_.flush(); }

  // Flushes when the buffered text ends with a line feed, so that a
  // completed line never waits behind text of the next one.
  io::Result<Unit> flush_if_completed_line() {
    Slice<const u8> buffered = buffer_.buffer();
    if (!buffered.is_empty() && buffered.ptr[buffered.len - 1] == '\n') return buffer_.flush_buf();
    return core::result::Ok();
  }

 private:
  BufWriter<W>& buffer_;
};

}  // namespace nolm::std::io::buffered

namespace nolm::std::io {
using buffered::LineWriterShim;
}  // namespace nolm::std::io
