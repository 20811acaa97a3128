// Streams with no backing store: `Repeat`, `Empty` and `Sink`.
//
// `repeat(byte)` is a reader that never ends and fills every buffer with
// `byte`; `Empty` is a reader at end of stream (and a writer that accepts
// everything); `Sink` is a writer that accepts and drops everything.
// None of them fails. Debug of `Repeat` is "Repeat { .. }".
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/traits.h"

namespace nolm::std::io {

class Repeat : public Read<Repeat> {
 public:
  explicit Repeat(u8 byte) : byte_(byte) {}

  io::Result<usize> read(Slice<u8> buf) {
    if (buf.len != 0) __builtin_memset(buf.ptr, byte_, buf.len);
    return Ok(buf.len);
  }
  io::Result<Unit> read_buf(BorrowedCursor& cursor) {
    usize n = cursor.unfilled_len();
    if (n != 0) __builtin_memset(cursor.unfilled_ptr(), byte_, n);
    cursor.advance(n);
    return Ok();
  }
  // Fills every buffer.
  io::Result<usize> read_vectored(Slice<IoSliceMut> bufs) {
    usize total = 0;
    for (const IoSliceMut& b : bufs) {
      if (b.len() != 0) __builtin_memset(b.as_mut_slice().ptr, byte_, b.len());
      total += b.len();
    }
    return Ok(total);
  }
  bool is_read_vectored() const { return true; }

 private:
  u8 byte_;
};

inline Repeat repeat(u8 byte) {
  return Repeat(byte);
}

class Empty : public Read<Empty>, public BufRead<Empty>, public Write<Empty>, public Seek<Empty> {
 public:
  io::Result<usize> read(Slice<u8>) { return Ok(usize(0)); }
  io::Result<Slice<const u8>> fill_buf() { return Ok(Slice<const u8>()); }
  void consume(usize) {}
  io::Result<usize> write(Slice<const u8> buf) { return Ok(buf.len); }
  io::Result<Unit> flush() { return Ok(); }
  io::Result<u64> seek(SeekFrom) { return Ok(u64(0)); }
};

inline Empty empty() {
  return Empty();
}

class Sink : public Write<Sink> {
 public:
  io::Result<usize> write(Slice<const u8> buf) { return Ok(buf.len); }
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    usize total = 0;
    for (const IoSlice& b : bufs) total += b.len();
    return Ok(total);
  }
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() { return Ok(); }
};

inline Sink sink() {
  return Sink();
}

}  // namespace nolm::std::io

template <>
struct nolm::core::fmt::Debug<nolm::std::io::Repeat> {
  NOLM_API static Result fmt(const nolm::std::io::Repeat& r, Formatter& f);
};
