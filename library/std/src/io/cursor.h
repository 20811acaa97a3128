// `Cursor<T>`: a byte buffer in memory with a read/write position.
//
// T is `Slice<const u8>` (read only), `Slice<u8>` (fixed-size, readable and
// writable) or `Vec<u8>` (grows on writes). The position is 64 bits and may
// point past the end; reads there give 0 bytes.
//
// Writes into a slice copy as many bytes as fit between the position
// (clamped to the length) and the end and advance the position by that
// count, so a whole write that does not fit fails with "failed to write
// whole buffer" once the slice is full (the bytes that fitted stay
// written). Writes into a vector overwrite from the position, extend the
// vector as needed, and fill a gap between its end and the position with
// zero bytes.
//
// Seeking to a negative or overflowing position is the bare kind
// InvalidInput and leaves the position unchanged.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/vec/vec.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::io {

namespace cursor {

inline Slice<const u8> bytes_of(const Slice<const u8>& s) {
  return s;
}
inline Slice<const u8> bytes_of(const Slice<u8>& s) {
  return s;
}
inline Slice<const u8> bytes_of(const ::nolm::alloc::vec::Vec<u8>& v) {
  return v.as_slice();
}

// `base` moved by `offset`, or None when that is negative or overflows.
inline Option<u64> offset_position(u64 base, i64 offset) {
  u64 out;
  if (offset >= 0) {
    if (__builtin_add_overflow(base, static_cast<u64>(offset), &out)) return None;
  } else {
    u64 back = static_cast<u64>(-(offset + 1)) + 1;
    if (back > base) return None;
    out = base - back;
  }
  return out;
}

// The vector write: overwrite from `pos`, extend, zero-fill a gap.
NOLM_API usize vec_write(::nolm::alloc::vec::Vec<u8>& vec, u64 pos, Slice<const u8> buf);

}  // namespace cursor

template <class T>
class Cursor : public Read<Cursor<T>>,
               public BufRead<Cursor<T>>,
               public Seek<Cursor<T>>,
               public Write<Cursor<T>> {
  static constexpr bool IS_SLICE = ::std::is_same_v<T, Slice<u8>>;
  static constexpr bool IS_VEC = ::std::is_same_v<T, ::nolm::alloc::vec::Vec<u8>>;
  static_assert(IS_SLICE || IS_VEC || ::std::is_same_v<T, Slice<const u8>>,
                "a cursor is over a byte slice or a byte vector");

 public:
  explicit Cursor(T inner) : inner_(static_cast<T&&>(inner)), pos_(0) {}
  static Cursor new_(T inner) { return Cursor(static_cast<T&&>(inner)); }

  const T& get_ref() const { return inner_; }
  T& get_mut() { return inner_; }
  T into_inner() && { return static_cast<T&&>(inner_); }
  u64 position() const { return pos_; }
  void set_position(u64 pos) { pos_ = pos; }

  // The bytes from the position (clamped to the length) to the end.
  Slice<const u8> remaining_slice() const {
    Slice<const u8> all = cursor::bytes_of(inner_);
    usize start = pos_ < all.len ? static_cast<usize>(pos_) : all.len;
    return Slice<const u8>(all.ptr + start, all.len - start);
  }
  bool is_empty() const { return remaining_slice().is_empty(); }

  io::Result<usize> read(Slice<u8> buf) {
    Slice<const u8> rest = remaining_slice();
    usize n = rest.len < buf.len ? rest.len : buf.len;
    if (n != 0) __builtin_memcpy(buf.ptr, rest.ptr, n);
    pos_ += n;
    return Ok(n);
  }
  // Copies straight into the unfilled part; nothing needs zeroing first.
  io::Result<Unit> read_buf(BorrowedCursor& c) {
    Slice<const u8> rest = remaining_slice();
    usize n = rest.len < c.unfilled_len() ? rest.len : c.unfilled_len();
    if (n != 0) __builtin_memcpy(c.unfilled_ptr(), rest.ptr, n);
    c.advance(n);
    pos_ += n;
    return Ok();
  }

  io::Result<Slice<const u8>> fill_buf() { return Ok(remaining_slice()); }
  void consume(usize n) { pos_ += n; }

  io::Result<u64> seek(SeekFrom style) {
    Option<u64> next;
    switch (style.tag) {
      case SeekFrom::Tag::Start:
        pos_ = style.start_offset();
        return Ok(pos_);
      case SeekFrom::Tag::End:
        next = cursor::offset_position(cursor::bytes_of(inner_).len, style.signed_offset());
        break;
      case SeekFrom::Tag::Current:
        next = cursor::offset_position(pos_, style.signed_offset());
        break;
    }
    if (next.is_none()) return Err(io::Error::from(ErrorKind::InvalidInput));
    pos_ = *next;
    return Ok(pos_);
  }

  io::Result<usize> write(Slice<const u8> buf) requires(IS_SLICE || IS_VEC) {
    if constexpr (IS_SLICE) {
      usize start = pos_ < inner_.len ? static_cast<usize>(pos_) : inner_.len;
      usize room = inner_.len - start;
      usize n = room < buf.len ? room : buf.len;
      if (n != 0) __builtin_memcpy(inner_.ptr + start, buf.ptr, n);
      pos_ += n;
      return Ok(n);
    } else {
      usize n = cursor::vec_write(inner_, pos_, buf);
      pos_ += n;
      return Ok(n);
    }
  }
  io::Result<Unit> flush() requires(IS_SLICE || IS_VEC) { return Ok(); }

 private:
  T inner_;
  u64 pos_;
};

}  // namespace nolm::std::io
