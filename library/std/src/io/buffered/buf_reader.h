// `BufReader<R>`: reads ahead from a reader in large chunks.
//
// The reader's bytes pass through one heap block of fixed capacity
// (`Buffer`, 8192 bytes unless chosen otherwise): `fill_buf` refills the
// block with a single read of the inner reader when everything buffered
// has been consumed, and reads, exact reads, `read_until` and `read_line`
// are served from the block. A read into a destination at least as large
// as the block, while nothing is buffered, goes straight to the inner
// reader, so large transfers cost no copy.
//
// `read_to_end` first moves the buffered bytes into the vector, then reads
// the rest from the inner reader without a size hint; `read_to_string` is
// that under the UTF-8 check of the `Read` mixin.
//
// Debug: `BufReader { reader: <reader>, buffer: <unread>/<capacity> }`.
#pragma once

#include <utility>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/borrowed_cursor.h"
#include "std/src/io/buffered/buffer.h"
#include "std/src/io/buffered/core.h"
#include "std/src/io/error.h"
#include "std/src/io/traits.h"

namespace nolm::std::io::buffered {

template <class R>
class BufReader : public io::Read<BufReader<R>>, public io::BufRead<BufReader<R>> {
 public:
  // A reader with the default capacity (DEFAULT_BUF_SIZE bytes).
  explicit BufReader(R inner) : BufReader(DEFAULT_BUF_SIZE, ::std::move(inner)) {}
  BufReader(usize capacity, R inner)
      : buf_(Buffer::with_capacity(capacity)), inner_(::std::move(inner)) {}
  static BufReader new_(R inner) { return BufReader(::std::move(inner)); }
  static BufReader with_capacity(usize capacity, R inner) {
    return BufReader(capacity, ::std::move(inner));
  }

  BufReader(BufReader&&) = default;
  BufReader& operator=(BufReader&&) = default;
  BufReader(const BufReader&) = delete;
  BufReader& operator=(const BufReader&) = delete;

  const R& get_ref() const { return inner_; }
  // Reading from the inner reader directly skips the buffered bytes.
  R& get_mut() { return inner_; }
  // The inner reader; the buffered bytes are lost.
  R into_inner() && { return ::std::move(inner_); }
  // The unread buffered bytes.
  Slice<const u8> buffer() const { return buf_.buffer(); }
  usize capacity() const { return buf_.capacity(); }
  // The block itself, for inspection.
  const Buffer& raw_buffer() const { return buf_; }
  // Forgets the buffered bytes.
  void discard_buffer() { buf_.discard_buffer(); }

  // ---- BufRead

  io::Result<Slice<const u8>> fill_buf() { return buf_.fill_buf(ReadBufRef::of(inner_)); }
  void consume(usize n) { buf_.consume(n); }

  // ---- Read

  io::Result<usize> read(Slice<u8> dst) {
    if (buf_.pos() == buf_.filled() && dst.len >= buf_.capacity()) {
      buf_.discard_buffer();
      return inner_.read(dst);
    }
    Slice<const u8> available = NOLM_TRY(fill_buf());
    usize n = available.len < dst.len ? available.len : dst.len;
    if (n == 1) {
      dst.ptr[0] = available.ptr[0];
    } else if (n != 0) {
      __builtin_memcpy(dst.ptr, available.ptr, n);
    }
    buf_.consume(n);
    return core::result::Ok(n);
  }

  io::Result<Unit> read_buf(BorrowedCursor& cursor) {
    if (buf_.pos() == buf_.filled() && cursor.unfilled_len() >= buf_.capacity()) {
      buf_.discard_buffer();
      return inner_.read_buf(cursor);
    }
    Slice<const u8> available = NOLM_TRY(fill_buf());
    usize room = cursor.unfilled_len();
    usize n = available.len < room ? available.len : room;
    if (n != 0) __builtin_memcpy(cursor.unfilled_ptr(), available.ptr, n);
    cursor.advance(n);
    buf_.consume(n);
    return core::result::Ok();
  }

  io::Result<Unit> read_exact(Slice<u8> dst) {
    if (buf_.consume_exact(dst)) return core::result::Ok();
    return io::Read<BufReader>::read_exact(dst);
  }

  io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& vec) {
    usize buffered = NOLM_TRY(drain_into(vec));
    usize rest = NOLM_TRY(default_read_to_end(ReadBufRef::of(inner_), vec, None));
    return core::result::Ok(buffered + rest);
  }

  // `read_to_string` is the mixin's: `read_to_end` above under the UTF-8
  // guard.

 private:
  // Moves the buffered bytes to the end of `vec` and empties the buffer.
  // When the vector must grow and cannot, the bytes stay buffered and the
  // result is the bare kind OutOfMemory.
  io::Result<usize> drain_into(::nolm::alloc::vec::Vec<u8>& vec) {
    Slice<const u8> bytes = buf_.buffer();
    if (bytes.len > vec.capacity() - vec.len() && vec.try_reserve(bytes.len).is_err()) {
      return core::result::Err(Error::from(ErrorKind::OutOfMemory));
    }
    if (bytes.len != 0) __builtin_memcpy(vec.data() + vec.len(), bytes.ptr, bytes.len);
    vec.set_len(vec.len() + bytes.len);
    buf_.discard_buffer();
    return core::result::Ok(bytes.len);
  }

  Buffer buf_;
  R inner_;
};

}  // namespace nolm::std::io::buffered

namespace nolm::std::io {
using buffered::BufReader;
}  // namespace nolm::std::io

template <class R>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, R>
struct nolm::core::fmt::Debug<nolm::std::io::buffered::BufReader<R>> {
  static Result fmt(const nolm::std::io::buffered::BufReader<R>& r, Formatter& f) {
    return nolm::std::io::buffered::debug_buffered(f, "BufReader", "reader", r.get_ref(),
                                                   r.buffer().len, r.capacity());
  }
};
