// File metadata of the platform layer: `FileAttr`, its mode types and the
// `statx` reader with its once-per-process availability byte.
//
// `FileAttr` is the C library's `stat64` record plus, when it came from
// `statx`, the extra fields (the result mask and the birth time). `statx`
// is tried first; whether the running kernel and C library have it is
// learned on the first call and kept for the process:
//
//   STATX_SAVED_STATE   0 unknown   1 present   2 unavailable
//
// Once unavailable, `try_statx` answers None at once ("not attempted") and
// callers use the `stat` family. A `statx` failure of an unknown state is
// told apart from a missing `statx` by a probe with a null path and buffer,
// which only a working `statx` answers with EFAULT.
//
// `Mode` prints as its octal value and, for the six file types that have a
// letter, the ten-letter form: "0o100644 (-rw-r--r--)".
#pragma once

#include <sys/stat.h>

#include <atomic>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"
#include "std/src/time.h"

namespace nolm::std::sys::fs::unix {

// The permission bits and the file-type bits of a mode.
inline constexpr u32 PERMISSION_BITS = 07777;
inline constexpr u32 TYPE_BITS = 0170000;

// A 32-bit mode with the Debug form above.
struct Mode {
  u32 bits;
};

// The file-type bits of a mode.
class FileType {
 public:
  constexpr explicit FileType(u32 mode) : mode_(mode & TYPE_BITS) {}
  constexpr u32 mode() const { return mode_; }
  constexpr bool is(u32 type) const { return mode_ == type; }
  constexpr bool is_file() const { return is(S_IFREG); }
  constexpr bool is_dir() const { return is(S_IFDIR); }
  constexpr bool is_symlink() const { return is(S_IFLNK); }
  constexpr bool is_fifo() const { return is(S_IFIFO); }
  constexpr bool is_socket() const { return is(S_IFSOCK); }
  constexpr bool is_char_device() const { return is(S_IFCHR); }
  constexpr bool is_block_device() const { return is(S_IFBLK); }
  friend constexpr bool operator==(FileType a, FileType b) { return a.mode_ == b.mode_; }

 private:
  u32 mode_;
};

// The permission bits of a mode (set-user-ID, set-group-ID and sticky
// included).
class FilePermissions {
 public:
  constexpr explicit FilePermissions(u32 mode) : mode_(mode & PERMISSION_BITS) {}
  constexpr u32 mode() const { return mode_; }
  // Read-only when nobody may write.
  constexpr bool readonly() const { return (mode_ & 0222) == 0; }
  // Clears every write bit, or sets them all (0o222) when `readonly` is
  // false.
  constexpr void set_readonly(bool readonly) {
    if (readonly)
      mode_ &= ~u32(0222);
    else
      mode_ |= 0222;
  }
  friend constexpr bool operator==(FilePermissions a, FilePermissions b) {
    return a.mode_ == b.mode_;
  }

 private:
  u32 mode_;
};

// What only `statx` reports.
struct StatxExtraFields {
  u32 stx_mask;
  i64 btime_sec;
  u32 btime_nsec;
};

class FileAttr {
 public:
  explicit FileAttr(const struct ::stat64& st) : stat_(st) {}
  FileAttr(const struct ::stat64& st, StatxExtraFields extra) : stat_(st), statx_extra_(extra) {}

  u64 size() const { return static_cast<u64>(stat_.st_size); }
  FileType file_type() const { return FileType(stat_.st_mode); }
  FilePermissions perm() const { return FilePermissions(stat_.st_mode); }
  // st_mtime / st_atime, or "invalid timestamp" when the nanoseconds are
  // out of range.
  NOLM_API io::Result<time::SystemTime> modified() const;
  NOLM_API io::Result<time::SystemTime> accessed() const;
  // The birth time; without `statx` "creation time is not available on this
  // platform currently", without the birth-time bit "creation time is not
  // available for the filesystem".
  NOLM_API io::Result<time::SystemTime> created() const;

  const struct ::stat64& as_inner() const { return stat_; }
  const Option<StatxExtraFields>& statx_extra() const { return statx_extra_; }

 private:
  struct ::stat64 stat_;
  Option<StatxExtraFields> statx_extra_;
};

// The process-wide availability of `statx`.
inline constexpr u8 STATX_UNKNOWN = 0;
inline constexpr u8 STATX_PRESENT = 1;
inline constexpr u8 STATX_UNAVAILABLE = 2;
NOLM_API extern ::std::atomic<u8> STATX_SAVED_STATE;

// statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, 0xfff): Some(result) when
// `statx` was used, None when it is unavailable and the caller must use
// the `stat` family.
NOLM_API Option<io::Result<FileAttr>> try_statx(int dirfd, const char* path, int flags);

// `try_statx` of the descriptor, else `fstat64`.
NOLM_API io::Result<FileAttr> fstat(int fd);
// `try_statx(AT_FDCWD, path, 0)`, else `stat64`.
NOLM_API io::Result<FileAttr> stat(const char* path);
// `try_statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW)`, else `lstat64`.
NOLM_API io::Result<FileAttr> lstat(const char* path);
// `try_statx(dirfd, name, AT_SYMLINK_NOFOLLOW)`, else `fstatat64`.
NOLM_API io::Result<FileAttr> fstatat_nofollow(int dirfd, const char* name);

}  // namespace nolm::std::sys::fs::unix

template <>
struct nolm::core::fmt::Debug<nolm::std::sys::fs::unix::Mode> {
  NOLM_API static Result fmt(const nolm::std::sys::fs::unix::Mode& m, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::sys::fs::unix::FileType> {
  NOLM_API static Result fmt(const nolm::std::sys::fs::unix::FileType& t, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::sys::fs::unix::FilePermissions> {
  NOLM_API static Result fmt(const nolm::std::sys::fs::unix::FilePermissions& p, Formatter& f);
};
