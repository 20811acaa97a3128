// A cursor over a buffer that may be partly uninitialised.
//
//   buf                    buf+filled          buf+init            buf+capacity
//   |  filled (read data)  |  initialised, free |  uninitialised    |
//
// Reads append after the filled part and never read the free bytes, so a
// buffer does not have to be zeroed before a read into it. The invariant is
// filled <= init <= capacity. The cursor is four words and is passed by
// reference: a read updates `filled` (and `init`) in place.
#pragma once

#include "core/src/primitive.h"

namespace nolm::std::io {

struct BorrowedCursor {
  u8* buf;
  usize capacity;
  usize filled;
  usize init;

  // An empty cursor over `capacity` bytes at `buf`, none known initialised.
  static BorrowedCursor over(u8* buf, usize capacity) { return {buf, capacity, 0, 0}; }

  u8* unfilled_ptr() const { return buf + filled; }
  usize unfilled_len() const { return capacity - filled; }

  // Records that `n` more bytes after the filled part were written.
  void advance(usize n) {
    filled += n;
    if (init < filled) init = filled;
  }
};
static_assert(sizeof(BorrowedCursor) == 32);

}  // namespace nolm::std::io
