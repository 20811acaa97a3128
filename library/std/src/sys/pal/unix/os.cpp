#include "std/src/sys/pal/unix/os.h"

#include <errno.h>
#include <gnu/libc-version.h>
#include <stdlib.h>

#include "core/src/panic/location.h"
#include "core/src/num/int_parse.h"
#include "core/src/panicking.h"
#include "core/src/slice/slice.h"
#include "std/src/sys/exit_guard.h"

extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace nolm::std::sys::pal::unix::os {

void exit(i32 code) {
  exit_guard::unique_thread_exit();
  ::exit(code);
}

i32 errno_() {
  return *__errno_location();
}

void set_errno(i32 code) {
  *__errno_location() = code;
}

alloc::string::String error_string(i32 code) {
  char buf[128];
  __builtin_memset(buf, 0, sizeof buf);
  if (__xpg_strerror_r(code, buf, sizeof buf) < 0) {
    static constexpr Location loc = Location::at("library/std/src/sys/pal/unix/os", 136, 13);
    core::panicking::panic("strerror_r failure", loc);
  }
  usize len = __builtin_strlen(buf);
  return alloc::string::String::from_utf8_lossy(
             Slice<const u8>(reinterpret_cast<const u8*>(buf), len))
      .into_owned();
}

namespace {

using io::ErrorKind;

// Kinds of error numbers 0..122; unlisted numbers are Uncategorized.
constexpr usize MAX_DECODED_ERRNO = 122;

struct ErrnoKind {
  i32 code;
  ErrorKind kind;
};

constexpr ErrnoKind ERRNO_KINDS[] = {
    {EPERM, ErrorKind::PermissionDenied},
    {ENOENT, ErrorKind::NotFound},
    {EINTR, ErrorKind::Interrupted},
    {E2BIG, ErrorKind::ArgumentListTooLong},
    {EAGAIN, ErrorKind::WouldBlock},
    {ENOMEM, ErrorKind::OutOfMemory},
    {EACCES, ErrorKind::PermissionDenied},
    {EBUSY, ErrorKind::ResourceBusy},
    {EEXIST, ErrorKind::AlreadyExists},
    {EXDEV, ErrorKind::CrossesDevices},
    {ENOTDIR, ErrorKind::NotADirectory},
    {EISDIR, ErrorKind::IsADirectory},
    {EINVAL, ErrorKind::InvalidInput},
    {ETXTBSY, ErrorKind::ExecutableFileBusy},
    {EFBIG, ErrorKind::FileTooLarge},
    {ENOSPC, ErrorKind::StorageFull},
    {ESPIPE, ErrorKind::NotSeekable},
    {EROFS, ErrorKind::ReadOnlyFilesystem},
    {EMLINK, ErrorKind::TooManyLinks},
    {EPIPE, ErrorKind::BrokenPipe},
    {EDEADLK, ErrorKind::Deadlock},
    {ENAMETOOLONG, ErrorKind::InvalidFilename},
    {ENOSYS, ErrorKind::Unsupported},
    {ENOTEMPTY, ErrorKind::DirectoryNotEmpty},
    {ELOOP, ErrorKind::FilesystemLoop},
    {EOPNOTSUPP, ErrorKind::Unsupported},
    {EADDRINUSE, ErrorKind::AddrInUse},
    {EADDRNOTAVAIL, ErrorKind::AddrNotAvailable},
    {ENETDOWN, ErrorKind::NetworkDown},
    {ENETUNREACH, ErrorKind::NetworkUnreachable},
    {ECONNABORTED, ErrorKind::ConnectionAborted},
    {ECONNRESET, ErrorKind::ConnectionReset},
    {ENOTCONN, ErrorKind::NotConnected},
    {ETIMEDOUT, ErrorKind::TimedOut},
    {ECONNREFUSED, ErrorKind::ConnectionRefused},
    {EHOSTUNREACH, ErrorKind::HostUnreachable},
    {EINPROGRESS, ErrorKind::InProgress},
    {ESTALE, ErrorKind::StaleNetworkFileHandle},
    {EDQUOT, ErrorKind::QuotaExceeded},
};

struct KindTable {
  ErrorKind kinds[MAX_DECODED_ERRNO + 1];
};

constexpr KindTable build_kind_table() {
  KindTable t{};
  for (ErrorKind& k : t.kinds) k = ErrorKind::Uncategorized;
  for (const ErrnoKind& e : ERRNO_KINDS) t.kinds[e.code] = e.kind;
  return t;
}

constexpr KindTable KIND_TABLE = build_kind_table();
static_assert(KIND_TABLE.kinds[0] == ErrorKind::Uncategorized);
static_assert(EWOULDBLOCK == EAGAIN && EDQUOT == 122);

}  // namespace

io::ErrorKind decode_error_kind(i32 code) {
  if (static_cast<u32>(code) > MAX_DECODED_ERRNO) return ErrorKind::Uncategorized;
  return KIND_TABLE.kinds[code];
}

Option<::std::pair<usize, usize>> parse_glibc_version(Str version) {
  // The first two fields; whatever follows the second '.' is ignored.
  usize first_dot = version.len;
  for (usize i = 0; i < version.len; ++i) {
    if (version.ptr[i] == '.') {
      first_dot = i;
      break;
    }
  }
  if (first_dot == version.len) return None;
  usize end = version.len;
  for (usize i = first_dot + 1; i < version.len; ++i) {
    if (version.ptr[i] == '.') {
      end = i;
      break;
    }
  }
  auto major = core::num::from_str<usize>(version.slice_unchecked(0, first_dot));
  auto minor = core::num::from_str<usize>(version.slice_unchecked(first_dot + 1, end - first_dot - 1));
  if (major.is_err() || minor.is_err()) return None;
  return ::std::pair<usize, usize>(major.value(), minor.value());
}

Option<::std::pair<usize, usize>> glibc_version() {
  return parse_glibc_version(Str::from_cstr(::gnu_get_libc_version()));
}

}  // namespace nolm::std::sys::pal::unix::os
