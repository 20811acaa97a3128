#include "std/src/io/buffered/buffer.h"

#include <cstdint>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/raw_vec/raw_vec.h"

namespace nolm::std::io::buffered {

namespace {
constexpr usize MAX_BLOCK = static_cast<usize>(INT64_MAX);
}  // namespace

Buffer Buffer::with_capacity(usize capacity) {
  if (capacity == 0) return Buffer(nullptr, 0);
  // A block is at most isize::MAX bytes, which also keeps every single read
  // into it within the kernel's limit.
  if (capacity > MAX_BLOCK) ::nolm::alloc::raw_vec::capacity_overflow();
  void* block = __nolm_alloc(capacity, 1);
  if (block == nullptr) alloc::alloc::handle_alloc_error(alloc::alloc::Layout{capacity, 1});
  return Buffer(static_cast<u8*>(block), capacity);
}

void Buffer::release() {
  __nolm_dealloc(buf_, capacity_, 1);
}

io::Result<Slice<const u8>> Buffer::refill(ReadBufRef reader) {
  BorrowedCursor cursor{buf_, capacity_, 0, initialized_};
  io::Result<Unit> r = reader.read_buf(cursor);
  if (r.is_err()) {
    discard_buffer();
    return core::result::Err(::std::move(r).error());
  }
  pos_ = 0;
  filled_ = cursor.filled;
  // What the read filled is written now; anything else the reader may
  // have touched (a reader that zeroes the whole block first) is not
  // counted.
  if (initialized_ < filled_) initialized_ = filled_;
  return core::result::Ok(buffer());
}

void Buffer::backshift() {
  usize unread = filled_ - pos_;
  if (pos_ != 0 && unread != 0) __builtin_memmove(buf_, buf_ + pos_, unread);
  filled_ = unread;
  pos_ = 0;
}

}  // namespace nolm::std::io::buffered
