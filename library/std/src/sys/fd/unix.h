// `FileDesc`: the descriptor wrapper all raw I/O goes through.
//
// One `FileDesc` owns one descriptor (through an `OwnedFd`); files, pipe
// ends and sockets each wrap one. Every operation is a single system call,
// allocates nothing and holds no lock. None of them retries EINTR: an
// interrupted call returns the `Os` error EINTR and the caller decides
// (the whole-buffer loops retry, a single `read` reports it).
//
// Requests are capped rather than refused, so a caller sees a short
// transfer and continues:
//   byte counts  at most READ_LIMIT = isize::MAX bytes per call (the kernel
//                takes a signed size; more would be read as negative)
//   vectors      at most MAX_IOV = 1024 entries (the kernel's IOV_MAX);
//                later vectors are left for the next call
//
// The `_at` forms use the p-calls and never move the file position.
// `FileDesc` is a `Read` and `Write` stream; `read_to_end` is the adaptive
// loop without a size hint, requests capped at READ_LIMIT, and `flush`
// does nothing (there is no buffer of ours).
// Descriptors made here (`duplicate`) are close-on-exec and numbered 3 or
// higher, so they never take the place of a standard stream.
//
// Debug form: `FileDesc(OwnedFd { fd: 3 })`.
#pragma once

#include <sys/uio.h>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/borrowed_cursor.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"

namespace nolm::std::sys::fd::unix {

using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;

// The largest byte count passed to one read or write call.
inline constexpr usize READ_LIMIT = 0x7fff'ffff'ffff'ffffull;
// The largest number of vectors passed to one vectored call.
inline constexpr usize MAX_IOV = 1024;

class FileDesc : public io::Read<FileDesc>, public io::Write<FileDesc> {
 public:
  explicit FileDesc(OwnedFd fd) : fd_(static_cast<OwnedFd&&>(fd)) {}

  // Takes ownership of `fd`; -1 panics with "fd != -1".
  static FileDesc from_raw_fd(RawFd fd) { return FileDesc(OwnedFd::from_raw_fd(fd)); }
  RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  BorrowedFd as_fd() const { return fd_.as_fd(); }
  RawFd into_raw_fd() && { return static_cast<OwnedFd&&>(fd_).into_raw_fd(); }
  const OwnedFd& as_inner() const { return fd_; }
  OwnedFd into_inner() && { return static_cast<OwnedFd&&>(fd_); }

  // read(2) into `buf`, at most READ_LIMIT bytes; the count read.
  NOLM_API io::Result<usize> read(Slice<u8> buf) const;
  // read(2) into the unfilled part of `cursor`, advancing it by the count.
  NOLM_API io::Result<Unit> read_buf(io::BorrowedCursor& cursor) const;
  // readv(2) over the first MAX_IOV vectors.
  NOLM_API io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs) const;
  bool is_read_vectored() const { return true; }
  // Appends everything up to end of stream (no size hint), retrying EINTR.
  NOLM_API io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf) const;

  // pread64(2): as `read` at `offset`, leaving the file position alone.
  NOLM_API io::Result<usize> read_at(Slice<u8> buf, u64 offset) const;
  NOLM_API io::Result<Unit> read_buf_at(io::BorrowedCursor& cursor, u64 offset) const;
  // preadv(2) over the first MAX_IOV vectors.
  NOLM_API io::Result<usize> read_vectored_at(Slice<io::IoSliceMut> bufs, u64 offset) const;

  // write(2) of at most READ_LIMIT bytes of `buf`; the count written.
  NOLM_API io::Result<usize> write(Slice<const u8> buf) const;
  // writev(2) over the first MAX_IOV vectors.
  NOLM_API io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const;
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() const { return Ok(); }
  // pwrite64(2) / pwritev(2) at `offset`.
  NOLM_API io::Result<usize> write_at(Slice<const u8> buf, u64 offset) const;
  NOLM_API io::Result<usize> write_vectored_at(Slice<const io::IoSlice> bufs, u64 offset) const;

  // Sets FD_CLOEXEC; the F_SETFD call is skipped when it is already set.
  NOLM_API io::Result<Unit> set_cloexec() const;
  // ioctl(FIONBIO) with 1 or 0.
  NOLM_API io::Result<Unit> set_nonblocking(bool nonblocking) const;

  // fcntl(F_DUPFD_CLOEXEC, 3): a new owner of the same open file, numbered
  // 3 or higher, close-on-exec.
  NOLM_API io::Result<FileDesc> duplicate() const;
  io::Result<FileDesc> try_clone() const { return duplicate(); }

 private:
  OwnedFd fd_;
};
static_assert(sizeof(FileDesc) == 4);

}  // namespace nolm::std::sys::fd::unix

template <>
struct nolm::core::fmt::Debug<nolm::std::sys::fd::unix::FileDesc> {
  NOLM_API static Result fmt(const nolm::std::sys::fd::unix::FileDesc& fd, Formatter& f);
};
