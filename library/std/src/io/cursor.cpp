#include "std/src/io/cursor.h"

namespace nolm::std::io::cursor {

usize vec_write(::nolm::alloc::vec::Vec<u8>& vec, u64 pos, Slice<const u8> buf) {
  // A position past the end first gets zero bytes up to it.
  const usize at = static_cast<usize>(pos);
  const usize len = vec.len();
  usize end;
  if (__builtin_add_overflow(at, buf.len, &end)) ::nolm::alloc::raw_vec::capacity_overflow();
  if (end > len) vec.reserve(end - len);
  if (at > len) {
    __builtin_memset(vec.data() + len, 0, at - len);
    vec.set_len(at);
  }
  if (buf.len != 0) __builtin_memcpy(vec.data() + at, buf.ptr, buf.len);
  if (end > vec.len()) vec.set_len(end);
  return buf.len;
}

}  // namespace nolm::std::io::cursor
