// `Buffer`: the heap block behind a `BufReader`, with its three cursors.
//
//   buf          buf+pos          buf+filled        buf+initialized   buf+capacity
//   | consumed   | unread bytes   | stale, written  | never written   |
//
// Invariant: pos <= filled <= initialized <= capacity. Bytes [pos, filled)
// are what `fill_buf` hands out; `initialized` remembers how much of the
// block has ever been written, so a read into the block need not zero it
// again. The block is allocated once at creation and never reallocated.
//
// The type is not generic: refilling takes the reader type-erased (object
// pointer and its `read_buf`), so the refill path is compiled
// once into the library while the "still has bytes" test stays inline.
#pragma once

#include <cstddef>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "std/src/io/borrowed_cursor.h"
#include "std/src/io/error.h"
#include "std/src/io/traits.h"

namespace nolm::std::io::buffered {

class Buffer {
 public:
  // A block of `capacity` bytes, none of them written yet. Allocation
  // failure goes to the global handler; 0 allocates nothing.
  NOLM_API static Buffer with_capacity(usize capacity);

  Buffer(Buffer&& o) noexcept
      : buf_(o.buf_),
        capacity_(o.capacity_),
        pos_(o.pos_),
        filled_(o.filled_),
        initialized_(o.initialized_) {
    o.buf_ = nullptr;
    o.capacity_ = o.pos_ = o.filled_ = o.initialized_ = 0;
  }
  Buffer& operator=(Buffer&& o) noexcept {
    if (this != &o) {
      if (buf_ != nullptr) release();
      buf_ = o.buf_;
      capacity_ = o.capacity_;
      pos_ = o.pos_;
      filled_ = o.filled_;
      initialized_ = o.initialized_;
      o.buf_ = nullptr;
      o.capacity_ = o.pos_ = o.filled_ = o.initialized_ = 0;
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    static_assert(sizeof(Buffer) == 40 && offsetof(Buffer, buf_) == 0 &&
                      offsetof(Buffer, capacity_) == 8 && offsetof(Buffer, pos_) == 16 &&
                      offsetof(Buffer, filled_) == 24 && offsetof(Buffer, initialized_) == 32,
                  "Buffer is (buf, capacity, pos, filled, initialized)");
    if (buf_ != nullptr) release();
  }

  // The unread bytes.
  Slice<const u8> buffer() const { return Slice<const u8>(buf_ + pos_, filled_ - pos_); }
  usize capacity() const { return capacity_; }
  usize pos() const { return pos_; }
  usize filled() const { return filled_; }
  usize initialized() const { return initialized_; }

  // Forgets the unread bytes (what has been initialised stays known).
  void discard_buffer() { pos_ = filled_ = 0; }

  // Marks `n` bytes as read, never past the end of the unread bytes.
  void consume(usize n) {
    usize end = pos_ + n;
    pos_ = (end < pos_ || end > filled_) ? filled_ : end;
  }

  // Copies `dst.len` unread bytes into `dst` and consumes them, when that
  // many are buffered; otherwise does nothing and answers false.
  bool consume_exact(Slice<u8> dst) {
    if (filled_ - pos_ < dst.len) return false;
    if (dst.len != 0) __builtin_memcpy(dst.ptr, buf_ + pos_, dst.len);
    pos_ += dst.len;
    return true;
  }

  // The unread bytes, reading from `reader` first when there are none.
  io::Result<Slice<const u8>> fill_buf(ReadBufRef reader) {
    if (pos_ < filled_) return core::result::Ok(buffer());
    return refill(reader);
  }

  // One read into the whole block: afterwards pos = 0 and filled is the
  // count read. A failed read leaves the buffer empty and is returned.
  NOLM_API io::Result<Slice<const u8>> refill(ReadBufRef reader);

  // Moves the unread bytes to the start of the block (pos becomes 0).
  NOLM_API void backshift();

 private:
  Buffer(u8* buf, usize capacity)
      : buf_(buf), capacity_(capacity), pos_(0), filled_(0), initialized_(0) {}
  NOLM_API void release();

  u8* buf_;
  usize capacity_;
  usize pos_;
  usize filled_;
  usize initialized_;
};

}  // namespace nolm::std::io::buffered
