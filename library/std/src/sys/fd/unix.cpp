/*
 * Wraps the read, write and descriptor-control system calls for one owned descriptor. The transfer
 * methods share a path: the request length is capped, the call is made on the raw descriptor, and
 * `byte_count` turns the signed result into a count or an `Os` error. The cursor forms add a step
 * that records how much was filled. Only `read_to_end` hands over to a shared loop instead of
 * making a call itself.
 */
#include "std/src/sys/fd/unix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::sys::fd::unix {

using pal::unix::cvt;

namespace {

usize capped_len(usize len) {
  return len < READ_LIMIT ? len : READ_LIMIT;
}
// The cap comes before the narrowing cast, so the value fits an int: 5000 vectors give 1024, 3
// stay 3.
int capped_iov(usize count) {
  return static_cast<int>(count < MAX_IOV ? count : MAX_IOV);
}

// The spans have the kernel's iovec layout, so an array of them is an
// array of iovecs.
const ::iovec* iovecs(const io::IoSlice* bufs) {
  return reinterpret_cast<const ::iovec*>(bufs);
}
const ::iovec* iovecs(const io::IoSliceMut* bufs) {
  return reinterpret_cast<const ::iovec*>(bufs);
}

// A failed call leaves through NOLM_TRY, so the cast to unsigned never sees -1.
io::Result<usize> byte_count(isize result) {
  isize n = NOLM_TRY(cvt(result));
  return Ok(static_cast<usize>(n));
}

}  // namespace

io::Result<usize> FileDesc::read(Slice<u8> buf) const {
  return byte_count(::read(as_raw_fd(), buf.ptr, capped_len(buf.len)));
}

io::Result<Unit> FileDesc::read_buf(io::BorrowedCursor& cursor) const {
  usize n = NOLM_TRY(
      byte_count(::read(as_raw_fd(), cursor.unfilled_ptr(), capped_len(cursor.unfilled_len()))));
  // Reached only after a successful read; on an error the cursor is left as it was.
  cursor.advance(n);
  return Ok();
}

io::Result<usize> FileDesc::read_vectored(Slice<io::IoSliceMut> bufs) const {
  return byte_count(::readv(as_raw_fd(), iovecs(bufs.ptr), capped_iov(bufs.len)));
}

io::Result<usize> FileDesc::read_to_end(::nolm::alloc::vec::Vec<u8>& buf) const {
  return io::default_read_to_end(io::ReadBufRef::of(*this), buf, None, READ_LIMIT);
}

// An offset above INT64_MAX turns negative in the cast, and the kernel refuses it with EINVAL.
io::Result<usize> FileDesc::read_at(Slice<u8> buf, u64 offset) const {
  return byte_count(
      ::pread64(as_raw_fd(), buf.ptr, capped_len(buf.len), static_cast<off64_t>(offset)));
}

io::Result<Unit> FileDesc::read_buf_at(io::BorrowedCursor& cursor, u64 offset) const {
  usize n = NOLM_TRY(
      byte_count(::pread64(as_raw_fd(), cursor.unfilled_ptr(), capped_len(cursor.unfilled_len()),
                           static_cast<off64_t>(offset))));
  cursor.advance(n);
  return Ok();
}

io::Result<usize> FileDesc::read_vectored_at(Slice<io::IoSliceMut> bufs, u64 offset) const {
  return byte_count(::preadv64(as_raw_fd(), iovecs(bufs.ptr), capped_iov(bufs.len),
                               static_cast<off64_t>(offset)));
}

io::Result<usize> FileDesc::write(Slice<const u8> buf) const {
  return byte_count(::write(as_raw_fd(), buf.ptr, capped_len(buf.len)));
}

io::Result<usize> FileDesc::write_vectored(Slice<const io::IoSlice> bufs) const {
  return byte_count(::writev(as_raw_fd(), iovecs(bufs.ptr), capped_iov(bufs.len)));
}

io::Result<usize> FileDesc::write_at(Slice<const u8> buf, u64 offset) const {
  return byte_count(
      ::pwrite64(as_raw_fd(), buf.ptr, capped_len(buf.len), static_cast<off64_t>(offset)));
}

io::Result<usize> FileDesc::write_vectored_at(Slice<const io::IoSlice> bufs, u64 offset) const {
  return byte_count(::pwritev64(as_raw_fd(), iovecs(bufs.ptr), capped_iov(bufs.len),
                                static_cast<off64_t>(offset)));
}

io::Result<Unit> FileDesc::set_cloexec() const {
  int previous = NOLM_TRY(cvt(::fcntl(as_raw_fd(), F_GETFD)));
  // F_SETFD replaces the whole flag set, so the new bit is added to what was read.
  int wanted = previous | FD_CLOEXEC;
  if (wanted != previous) NOLM_TRY(cvt(::fcntl(as_raw_fd(), F_SETFD, wanted)));
  return Ok();
}

io::Result<Unit> FileDesc::set_nonblocking(bool nonblocking) const {
  // The ioctl takes a pointer to an int, hence the named variable. One call does it, without
  // reading and rewriting the other status flags.
  int on = nonblocking ? 1 : 0;
  NOLM_TRY(cvt(::ioctl(as_raw_fd(), FIONBIO, &on)));
  return Ok();
}

io::Result<FileDesc> FileDesc::duplicate() const {
  // Cloned from a borrow, so this object keeps its own descriptor. Both share one file position: a
  // plain read through either moves it for both.
  OwnedFd fd = NOLM_TRY(as_fd().try_clone_to_owned());
  return Ok(FileDesc(static_cast<OwnedFd&&>(fd)));
}

}  // namespace nolm::std::sys::fd::unix

namespace nolm::core::fmt {

Result Debug<std::sys::fd::unix::FileDesc>::fmt(const std::sys::fd::unix::FileDesc& fd,
                                                Formatter& f) {
  return f.debug_tuple_field1_finish("FileDesc", fd.as_inner());
}

}  // namespace nolm::core::fmt
