/*
 * Wraps process-level services of the C library in the runtime's own types. Failures reach callers
 * as `Result` or `None`, except that `error_string` panics. Error numbers take two separate
 * routes: to text through the C library, and to an `ErrorKind` through a table built at compile
 * time. The directory functions hand raw bytes to and from the system, so paths need not be UTF-8,
 * and each reads `errno` straight after the call that failed, before another call can change it.
 */
#include "std/src/sys/pal/unix/os.h"

#include <errno.h>
#include <gnu/libc-version.h>
#include <stdlib.h>

#include "core/src/panic/location.h"
#include "core/src/num/int_parse.h"
#include "core/src/panicking.h"
#include "core/src/slice/slice.h"
#include "std/src/sys/exit_guard.h"

// Declared by hand because the glibc headers do not expose this name. It is the POSIX form, which
// writes into `buf`; the GNU `strerror_r` may return a pointer to a static string and leave `buf`
// untouched.
extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace nolm::std::sys::pal::unix::os {

void exit(i32 code) {
  // Must come before `::exit`, which runs the exit handlers and static destructors: two threads in
  // there at once would be undefined behaviour.
  exit_guard::unique_thread_exit();
  ::exit(code);
}

i32 errno_() {
  return *__errno_location();
}

void set_errno(i32 code) {
  *__errno_location() = code;
}

::nolm::alloc::string::String error_string(i32 code) {
  char buf[128];
  __builtin_memset(buf, 0, sizeof buf);
  // Only a negative result panics. For an unknown number such as 9999 glibc returns the positive
  // EINVAL but still fills `buf` with "Unknown error 9999", and that text is used.
  if (__xpg_strerror_r(code, buf, sizeof buf) < 0) {
    static constexpr Location loc = Location::at("library/std/src/sys/pal/unix/os", 136, 13);
    core::panicking::panic("strerror_r failure", loc);
  }
  usize len = __builtin_strlen(buf);
  // `into_owned` is needed because the lossy conversion can borrow from `buf`, which dies with
  // this call.
  return ::nolm::alloc::string::String::from_utf8_lossy(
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
  // The fill has to precede the listed entries; a slot left zero-initialized would hold whichever
  // kind has the value 0.
  for (ErrorKind& k : t.kinds) k = ErrorKind::Uncategorized;
  // Evaluated at compile time, so a listed code above MAX_DECODED_ERRNO stops the build instead of
  // writing past the array.
  for (const ErrnoKind& e : ERRNO_KINDS) t.kinds[e.code] = e.kind;
  return t;
}

constexpr KindTable KIND_TABLE = build_kind_table();
static_assert(KIND_TABLE.kinds[0] == ErrorKind::Uncategorized);
// One EAGAIN entry serves both names only while they are equal, and EDQUOT, the highest listed
// code, must land in the last slot.
static_assert(EWOULDBLOCK == EAGAIN && EDQUOT == 122);

}  // namespace

io::ErrorKind decode_error_kind(i32 code) {
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is above
  // 122.
  if (static_cast<u32>(code) > MAX_DECODED_ERRNO) return ErrorKind::Uncategorized;
  return KIND_TABLE.kinds[code];
}

// For "2.17.90", `first_dot` is 1 and `end` is 4, so the fields are the 1 byte at offset 0 and the
// 2 bytes at offset 2, giving (2, 17).
Option<::std::pair<usize, usize>> parse_glibc_version(Str version) {
  // The first two fields; whatever follows the second '.' is ignored.
  usize first_dot = version.len;
  for (usize i = 0; i < version.len; ++i) {
    if (version.ptr[i] == '.') {
      first_dot = i;
      break;
    }
  }
  // `version.len` doubles as the "no dot" mark, since no valid index can equal it.
  if (first_dot == version.len) return None;
  usize end = version.len;
  for (usize i = first_dot + 1; i < version.len; ++i) {
    if (version.ptr[i] == '.') {
      end = i;
      break;
    }
  }
  auto major = core::num::from_str<usize>(version.slice_unchecked(0, first_dot));
  auto minor =
      core::num::from_str<usize>(version.slice_unchecked(first_dot + 1, end - first_dot - 1));
  if (major.is_err() || minor.is_err()) return None;
  return ::std::pair<usize, usize>(major.value(), minor.value());
}

Option<::std::pair<usize, usize>> glibc_version() {
  return parse_glibc_version(Str::from_cstr(::gnu_get_libc_version()));
}

}  // namespace nolm::std::sys::pal::unix::os

// ---------------------------------------------------------------------------
// The process's directories

#include <pwd.h>
#include <unistd.h>

#include "std/src/sys/env/unix.h"
#include "std/src/sys/fs/unix.h"
#include "std/src/sys/pal/common/small_c_string.h"

namespace nolm::std::sys::pal::unix::os {

using ::nolm::alloc::vec::Vec;
using std::path::PathBuf;

io::Result<PathBuf> getcwd() {
  Vec<u8> buf = Vec<u8>::with_capacity(512);
  for (;;) {
    if (::getcwd(reinterpret_cast<char*>(buf.data()), buf.capacity()) != nullptr) {
      // The C call wrote behind the vector's back, so its length is set by hand, without the
      // terminating NUL.
      buf.set_len(__builtin_strlen(reinterpret_cast<const char*>(buf.data())));
      buf.shrink_to_fit();
      return Ok(PathBuf::from(ffi::OsString::from_vec(::std::move(buf))));
    }
    const i32 code = errno_();
    // ERANGE alone means the buffer was too small; any other error would not be cured by growing
    // it.
    if (code != ERANGE) return Err(io::Error::from_raw_os_error(code));
    // At least one more byte, by the usual growth rule (which doubles).
    buf.set_len(buf.capacity());
    // `reserve` counts from the length. At length 0 a 512-byte buffer would already satisfy the
    // request, and the loop would repeat with the same size forever.
    buf.reserve(1);
    buf.set_len(0);
  }
}

io::Result<Unit> chdir(std::path::Path path) {
  return common::run_with_cstr(path.as_u8_slice(),
                               [](::nolm::alloc::ffi::CStr c) -> io::Result<Unit> {
                                 if (::chdir(c.as_ptr()) == -1)
                                   return Err(io::Error::last_os_error());
                                 return Ok(Unit{});
                               });
}

io::Result<PathBuf> current_exe() {
  io::Result<PathBuf> target = fs::unix::readlink(std::path::Path("/proc/self/exe"));
  if (target.is_err() && target.error().kind() == io::ErrorKind::NotFound) {
    return Err(io::Error::const_error(io::error::NO_PROC_SELF_EXE));
  }
  return target;
}

Option<PathBuf> home_dir() {
  io::Result<Option<ffi::OsString>> home = env::unix::getenv("HOME");
  if (home.is_ok() && home.value().is_some() && !home.value()->is_empty()) {
    return PathBuf::from(::std::move(*home.value()));
  }
  const long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // `sysconf` gives -1 when the system states no limit.
  const usize size = size_hint < 0 ? 512 : static_cast<usize>(size_hint);
  Vec<u8> buf = Vec<u8>::with_capacity(size);
  struct passwd record;
  struct passwd* result = nullptr;
  const int rc = ::getpwuid_r(::getuid(), &record, reinterpret_cast<char*>(buf.data()),
                              buf.capacity(), &result);
  // A user without a password entry is not an error to `getpwuid_r`: it returns 0 and leaves
  // `result` null, so both are tested.
  if (rc != 0 || result == nullptr) return None;
  const char* dir = record.pw_dir;
  // `pw_dir` points into `buf`, so the bytes are copied out before `buf` is freed on return.
  return PathBuf::from(ffi::OsString::from_vec(
      Vec<u8>::from(Slice<const u8>(reinterpret_cast<const u8*>(dir), __builtin_strlen(dir)))));
}

PathBuf temp_dir() {
  io::Result<Option<ffi::OsString>> dir = env::unix::getenv("TMPDIR");
  // A failed lookup is treated like an unset variable and also ends in "/tmp".
  if (dir.is_ok() && dir.value().is_some()) return PathBuf::from(::std::move(*dir.value()));
  return PathBuf::from(Str("/tmp"));
}

}  // namespace nolm::std::sys::pal::unix::os
