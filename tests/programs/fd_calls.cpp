// Fixture: the arguments the descriptor wrapper hands to the system.
//
// The program defines its own `read`, `write`, their vectored and offset
// forms and `fcntl`, which the library's calls resolve to (an executable's
// definitions come first in symbol lookup). Calls on the watched number
// 1000 are recorded and answered with a short count of 7 without touching
// memory; every other call goes to the kernel.
//
//   fd_calls lengths   one line per request length: "<op> <asked> <passed> <result>"
//   fd_calls vectors   one line per vector count:   "<op> <asked> <passed> <result>"
//   fd_calls cloexec   the fcntl calls of set_cloexec, with FD_CLOEXEC
//                      already clear and already set
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "std/src/sys/fd/unix.h"

namespace {

constexpr int WATCHED = 1000;
constexpr ssize_t SHORT = 7;
size_t last_count = 0;
int getfd_answer = 0;

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  if (fd != WATCHED) return syscall(SYS_read, fd, buf, n);
  last_count = n;
  return SHORT;
}
extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (fd != WATCHED) return syscall(SYS_write, fd, buf, n);
  last_count = n;
  return SHORT;
}
extern "C" ssize_t pread64(int fd, void* buf, size_t n, off64_t off) {
  if (fd != WATCHED) return syscall(SYS_pread64, fd, buf, n, off);
  last_count = n;
  return SHORT;
}
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
  if (fd != WATCHED) return syscall(SYS_pwrite64, fd, buf, n, off);
  last_count = n;
  return SHORT;
}
extern "C" ssize_t readv(int fd, const iovec* iov, int n) {
  if (fd != WATCHED) return syscall(SYS_readv, fd, iov, n);
  last_count = static_cast<size_t>(n);
  return SHORT;
}
extern "C" ssize_t writev(int fd, const iovec* iov, int n) {
  if (fd != WATCHED) return syscall(SYS_writev, fd, iov, n);
  last_count = static_cast<size_t>(n);
  return SHORT;
}
extern "C" ssize_t preadv64(int fd, const iovec* iov, int n, off64_t off) {
  if (fd != WATCHED) return syscall(SYS_preadv, fd, iov, n, off, 0);
  last_count = static_cast<size_t>(n);
  return SHORT;
}
extern "C" ssize_t pwritev64(int fd, const iovec* iov, int n, off64_t off) {
  if (fd != WATCHED) return syscall(SYS_pwritev, fd, iov, n, off, 0);
  last_count = static_cast<size_t>(n);
  return SHORT;
}

namespace {

int fcntl_impl(int fd, int cmd, long arg) {
  if (fd != WATCHED) return static_cast<int>(syscall(SYS_fcntl, fd, cmd, arg));
  if (cmd == F_GETFD) {
    printf("fcntl F_GETFD\n");
    return getfd_answer;
  }
  if (cmd == F_SETFD) {
    printf("fcntl F_SETFD %ld\n", arg);
    return 0;
  }
  printf("fcntl %d %ld\n", cmd, arg);
  return 0;
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  long arg = va_arg(ap, long);
  va_end(ap);
  return fcntl_impl(fd, cmd, arg);
}
extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  long arg = va_arg(ap, long);
  va_end(ap);
  return fcntl_impl(fd, cmd, arg);
}

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::std::io::BorrowedCursor;
using nolm::std::io::IoSlice;
using nolm::std::io::IoSliceMut;
using nolm::std::sys::fd::unix::FileDesc;

template <class R>
void report(const char* op, size_t asked, R result) {
  size_t got = result.is_ok() ? static_cast<size_t>(static_cast<R&&>(result).unwrap()) : 0;
  printf("%s %zu %zu %zu\n", op, asked, last_count, got);
}

void lengths(const FileDesc& fd) {
  u8 byte[1];
  const size_t asks[] = {5, 0x7fffffffffffffffull, 0x8000000000000000ull, ~size_t{0}};
  for (size_t n : asks) {
    report("read", n, fd.read(Slice<u8>(byte, n)));
    report("write", n, fd.write(Slice<const u8>(byte, n)));
    report("read_at", n, fd.read_at(Slice<u8>(byte, n), 9));
    report("write_at", n, fd.write_at(Slice<const u8>(byte, n), 9));
    BorrowedCursor cursor = {byte, n, 0, 0};
    auto r = fd.read_buf(cursor);
    printf("read_buf %zu %zu filled %zu init %zu\n", n, last_count, cursor.filled, cursor.init);
    BorrowedCursor at = {byte, n, 0, 0};
    auto r2 = fd.read_buf_at(at, 9);
    printf("read_buf_at %zu %zu filled %zu init %zu\n", n, last_count, at.filled, at.init);
    (void)r;
    (void)r2;
  }
}

void vectors(const FileDesc& fd) {
  static IoSliceMut iov[1500];
  static IoSlice out_iov[1500];
  const size_t asks[] = {3, 1024, 1025, 1500};
  for (size_t n : asks) {
    Slice<IoSliceMut> s(iov, n);
    Slice<const IoSlice> out(out_iov, n);
    report("readv", n, fd.read_vectored(s));
    report("writev", n, fd.write_vectored(out));
    report("preadv", n, fd.read_vectored_at(s, 9));
    report("pwritev", n, fd.write_vectored_at(out, 9));
  }
}

void cloexec(const FileDesc& fd) {
  getfd_answer = 0;
  printf("clear:\n");
  (void)fd.set_cloexec();
  getfd_answer = FD_CLOEXEC;
  printf("set:\n");
  (void)fd.set_cloexec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FileDesc fd = FileDesc::from_raw_fd(WATCHED);
  if (strcmp(argv[1], "lengths") == 0)
    lengths(fd);
  else if (strcmp(argv[1], "vectors") == 0)
    vectors(fd);
  else if (strcmp(argv[1], "cloexec") == 0)
    cloexec(fd);
  else
    return 2;
  (void)static_cast<FileDesc&&>(fd).into_raw_fd();
  return 0;
}
