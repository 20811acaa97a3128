/*
 * Performs unbuffered reads and writes on descriptors 0, 1 and 2. Each method makes one system
 * call with a capped length or slice count and passes the result through `byte_count`, so a
 * transfer may be short and the caller must continue with the rest. No state or lock is kept here.
 */
#include "std/src/sys/stdio/unix.h"

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

#include "std/src/sys/fd/unix.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::sys::stdio::unix {

namespace {

using fd::unix::MAX_IOV;
using fd::unix::READ_LIMIT;

constexpr int STDIN_FD = 0;
constexpr int STDOUT_FD = 1;
constexpr int STDERR_FD = 2;

usize capped_len(usize len) {
  return len < READ_LIMIT ? len : READ_LIMIT;
}
// Capping comes before the cast, so a huge count cannot wrap to a negative int; slices past
// MAX_IOV are left for a later call.
int capped_iov(usize count) {
  return static_cast<int>(count < MAX_IOV ? count : MAX_IOV);
}

// The error exit must precede the cast: -1 as a usize would look like an enormous transfer.
io::Result<usize> byte_count(isize result) {
  isize n = NOLM_TRY(pal::unix::cvt(result));
  return Ok(static_cast<usize>(n));
}

// An IoSlice is exactly one iovec (checked where it is defined), so a run
// of them goes to the kernel as it is.
const ::iovec* as_iovecs(Slice<const io::IoSlice> bufs) {
  return reinterpret_cast<const ::iovec*>(bufs.ptr);
}
// The const covers only the array of descriptors; `readv` still writes into the buffers they point
// to.
const ::iovec* as_iovecs(Slice<io::IoSliceMut> bufs) {
  return reinterpret_cast<const ::iovec*>(bufs.ptr);
}

io::Result<usize> write_fd(int fd, Slice<const u8> buf) {
  return byte_count(::write(fd, buf.ptr, capped_len(buf.len)));
}
io::Result<usize> write_vectored_fd(int fd, Slice<const io::IoSlice> bufs) {
  return byte_count(::writev(fd, as_iovecs(bufs), capped_iov(bufs.len)));
}

}  // namespace

io::Result<usize> Stdin::read(Slice<u8> buf) {
  return byte_count(::read(STDIN_FD, buf.ptr, capped_len(buf.len)));
}

// A failed read returns before `advance`, leaving the cursor unchanged; at end of input it
// advances by 0.
io::Result<Unit> Stdin::read_buf(io::BorrowedCursor& cursor) {
  usize n = NOLM_TRY(
      byte_count(::read(STDIN_FD, cursor.unfilled_ptr(), capped_len(cursor.unfilled_len()))));
  cursor.advance(n);
  return Ok();
}

io::Result<usize> Stdin::read_vectored(Slice<io::IoSliceMut> bufs) {
  return byte_count(::readv(STDIN_FD, as_iovecs(bufs), capped_iov(bufs.len)));
}

io::Result<usize> Stdout::write(Slice<const u8> buf) {
  return write_fd(STDOUT_FD, buf);
}
io::Result<usize> Stdout::write_vectored(Slice<const io::IoSlice> bufs) {
  return write_vectored_fd(STDOUT_FD, bufs);
}

io::Result<usize> Stderr::write(Slice<const u8> buf) {
  return write_fd(STDERR_FD, buf);
}
io::Result<usize> Stderr::write_vectored(Slice<const io::IoSlice> bufs) {
  return write_vectored_fd(STDERR_FD, bufs);
}

// Errors that carry no system error number give false.
bool is_ebadf(const io::Error& e) {
  Option<io::RawOsError> code = e.raw_os_error();
  return code.is_some() && *code == EBADF;
}

}  // namespace nolm::std::sys::stdio::unix
