// A growable byte vector as a writer: `VecWriter`.
//
// `Vec<u8>` cannot know the stream interfaces (it lives below them), so a
// thin wrapper holding a reference to the vector is the writer:
// `io::VecWriter w{vec};` or `io::vec_writer(vec)`. Every write appends all
// of its bytes and reports their full count; the vectored forms add up the
// lengths first, reserve the total once, then append each slice. Nothing
// fails (growth failure ends in the allocation-failure handler) and
// `flush` does nothing. The vectored whole write leaves the caller's
// slices as they were, since everything is written at once.
#pragma once

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::io {

namespace impls {
// Reserves the total length of `bufs` once, then appends each; the total.
NOLM_API usize append_slices(::nolm::alloc::vec::Vec<u8>& vec, Slice<const IoSlice> bufs);
}  // namespace impls

class VecWriter : public Write<VecWriter> {
 public:
  explicit VecWriter(::nolm::alloc::vec::Vec<u8>& vec) : vec_(&vec) {}

  io::Result<usize> write(Slice<const u8> buf) {
    vec_->extend_from_slice(buf);
    return Ok(buf.len);
  }
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    return Ok(impls::append_slices(*vec_, bufs));
  }
  bool is_write_vectored() const { return true; }
  io::Result<Unit> write_all(Slice<const u8> buf) {
    vec_->extend_from_slice(buf);
    return Ok();
  }
  io::Result<Unit> write_all_vectored(Slice<IoSlice> bufs) {
    (void)impls::append_slices(*vec_, bufs);
    return Ok();
  }
  io::Result<Unit> flush() { return Ok(); }

  // The preferred chunk when the vector is the destination of a copy: its
  // spare capacity when that exceeds DEFAULT_BUF_SIZE.
  usize buffer_size() const {
    usize spare = vec_->capacity() - vec_->len();
    return spare > DEFAULT_BUF_SIZE ? spare : DEFAULT_BUF_SIZE;
  }

  ::nolm::alloc::vec::Vec<u8>& get_ref() const { return *vec_; }

 private:
  ::nolm::alloc::vec::Vec<u8>* vec_;
};

inline VecWriter vec_writer(::nolm::alloc::vec::Vec<u8>& vec) {
  return VecWriter(vec);
}

}  // namespace nolm::std::io
