// Anonymous pipes: `pipe()` gives the two ends of a new kernel pipe.
//
// `PipeReader` is the read end and `PipeWriter` the write end; each owns
// one descriptor (through a `FileDesc`), created close-on-exec by
// pipe2(O_CLOEXEC), and closes it when dropped. Every operation is the
// descriptor's raw operation: one system call, EINTR returned to the
// caller, the same length and vector caps. The operations are const, so a
// shared reference to an end reads or writes like the end itself; `flush`
// does nothing, as a pipe has no buffer of ours. The ends are `Read` and
// `Write` streams, so the whole-buffer operations (read_exact, write_all,
// write_fmt, ...) apply; `read_to_end` is the descriptor's.
#pragma once

#include <sys/uio.h>

#include <utility>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/borrowed_cursor.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
#include "std/src/sys/fd/unix.h"

namespace nolm::std::io {

class PipeReader : public io::Read<PipeReader> {
 public:
  explicit PipeReader(sys::fd::unix::FileDesc fd)
      : fd_(static_cast<sys::fd::unix::FileDesc&&>(fd)) {}
  // Takes ownership of `fd`; -1 panics with "fd != -1".
  static PipeReader from_raw_fd(os::fd::RawFd fd) {
    return PipeReader(sys::fd::unix::FileDesc::from_raw_fd(fd));
  }
  os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
  os::fd::RawFd into_raw_fd() && {
    return static_cast<sys::fd::unix::FileDesc&&>(fd_).into_raw_fd();
  }
  const sys::fd::unix::FileDesc& as_inner() const { return fd_; }

  io::Result<usize> read(Slice<u8> buf) const { return fd_.read(buf); }
  io::Result<Unit> read_buf(io::BorrowedCursor& cursor) const { return fd_.read_buf(cursor); }
  io::Result<usize> read_vectored(Slice<IoSliceMut> bufs) const { return fd_.read_vectored(bufs); }
  bool is_read_vectored() const { return true; }
  io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf) const {
    return fd_.read_to_end(buf);
  }

  io::Result<PipeReader> try_clone() const {
    sys::fd::unix::FileDesc fd = NOLM_TRY(fd_.duplicate());
    return Ok(PipeReader(static_cast<sys::fd::unix::FileDesc&&>(fd)));
  }

 private:
  sys::fd::unix::FileDesc fd_;
};
static_assert(sizeof(PipeReader) == 4);

class PipeWriter : public io::Write<PipeWriter> {
 public:
  explicit PipeWriter(sys::fd::unix::FileDesc fd)
      : fd_(static_cast<sys::fd::unix::FileDesc&&>(fd)) {}
  // Takes ownership of `fd`; -1 panics with "fd != -1".
  static PipeWriter from_raw_fd(os::fd::RawFd fd) {
    return PipeWriter(sys::fd::unix::FileDesc::from_raw_fd(fd));
  }
  os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
  os::fd::RawFd into_raw_fd() && {
    return static_cast<sys::fd::unix::FileDesc&&>(fd_).into_raw_fd();
  }
  const sys::fd::unix::FileDesc& as_inner() const { return fd_; }

  io::Result<usize> write(Slice<const u8> buf) const { return fd_.write(buf); }
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) const {
    return fd_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() const { return Ok(); }

  io::Result<PipeWriter> try_clone() const {
    sys::fd::unix::FileDesc fd = NOLM_TRY(fd_.duplicate());
    return Ok(PipeWriter(static_cast<sys::fd::unix::FileDesc&&>(fd)));
  }

 private:
  sys::fd::unix::FileDesc fd_;
};
static_assert(sizeof(PipeWriter) == 4);

// The two ends of one pipe.
using Pipe = ::std::pair<PipeReader, PipeWriter>;

// pipe2(O_CLOEXEC): the read end and the write end, or the `Os` error.
NOLM_API io::Result<Pipe> anon_pipe();
// The public way to make a pipe; the same as `anon_pipe`.
inline io::Result<Pipe> pipe() {
  return anon_pipe();
}

}  // namespace nolm::std::io
