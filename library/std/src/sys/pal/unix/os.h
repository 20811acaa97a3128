// The process and error-number layer of the C library: ending the process
// through `exit`, the calling thread's `errno`, the system's message for an
// error number, the classification of error numbers as I/O error kinds, and
// the process's directories (working directory, executable, home,
// temporary directory).
#pragma once

#include <utility>

#include "alloc/src/string.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "std/src/io/error.h"
#include "std/src/path.h"

namespace nolm::std::sys::pal::unix::os {

// Passes the exit guard (a second exiting thread blocks forever, the same
// thread re-entering panics without unwinding), then calls `exit(code)`.
[[noreturn]] NOLM_API void exit(i32 code);

// The calling thread's errno (through `__errno_location`).
NOLM_API i32 errno_();
// Sets the calling thread's errno.
NOLM_API void set_errno(i32 code);

// The system's message for error number `code` (`__xpg_strerror_r` into a
// zeroed 128-byte buffer; invalid UTF-8 is replaced by U+FFFD). Panics with
// "strerror_r failure" if the call reports failure.
NOLM_API ::nolm::alloc::string::String error_string(i32 code);

// The kind of error number `code`: a dense table over 1..122; every other
// number, and the numbers not listed, are Uncategorized.
NOLM_API io::ErrorKind decode_error_kind(i32 code);

// The running C library's version as (major, minor), from
// `gnu_get_libc_version`; nothing when its text does not start with two
// '.'-separated decimal numbers. Read on every call (it is a constant
// string; parsing it is cheap).
NOLM_API Option<::std::pair<usize, usize>> glibc_version();
// The parsing step of `glibc_version`: "2.36" and "2.17.90" give (2, 36)
// and (2, 17); a missing or non-numeric field gives nothing.
NOLM_API Option<::std::pair<usize, usize>> parse_glibc_version(Str version);

// The retry test of interrupted calls: `code` is EINTR.
constexpr bool is_interrupted(i32 code) {
  return code == 4;
}

// The working directory: `getcwd` into a 512-byte buffer that grows
// (doubling) on ERANGE; the result is shrunk to its length.
NOLM_API io::Result<std::path::PathBuf> getcwd();
// `chdir`; -1 is the `Os` error (no retry).
NOLM_API io::Result<Unit> chdir(std::path::Path path);
// The target of /proc/self/exe; NotFound becomes the static error
// "no /proc/self/exe available. Is /proc mounted?".
NOLM_API io::Result<std::path::PathBuf> current_exe();
// HOME when set and not empty; else the home directory of the real user in
// the password database (`getpwuid_r` with a buffer of
// `sysconf(_SC_GETPW_R_SIZE_MAX)` bytes, 512 when that is negative, and no
// retry); nothing when the lookup fails.
NOLM_API Option<std::path::PathBuf> home_dir();
// TMPDIR when set (even empty), else "/tmp".
NOLM_API std::path::PathBuf temp_dir();

}  // namespace nolm::std::sys::pal::unix::os
