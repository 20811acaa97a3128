// Open files of the platform layer: `OpenOptions` and `File`.
//
// `OpenOptions::open_flags` turns the seven choices into `open` flags in a
// fixed order (access mode, creation checks, creation mode, custom flags)
// and refuses contradictory combinations before any system call. The
// caller's custom flags can add flags but never change the access mode or
// drop close-on-exec: those bits are cleared from them and set by us.
//
// `File` is one `FileDesc`; every operation is a single system call on it
// (EINTR retried where an interrupted call made no progress: open, fsync,
// fdatasync, ftruncate, fchmod). Locks are `flock` locks, which belong to
// the open file description: a lock taken through one `open` blocks another
// `open` of the same file, even in the same process.
#pragma once

#include <fcntl.h>

#include <cstddef>

#include "alloc/src/ffi/c_str.h"
#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"
#include "std/src/io/traits.h"
#include "std/src/sys/fd/unix.h"
#include "std/src/sys/fs/unix/metadata.h"
#include "std/src/time.h"

namespace nolm::std::sys::fs::unix {

using fd::unix::FileDesc;

struct OpenOptions {
  i32 custom_flags = 0;
  u32 mode = 0666;
  bool read = false;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;

  // The flags of `open_c`, or one of the two InvalidInput errors.
  NOLM_API io::Result<int> open_flags() const;
};
static_assert(sizeof(OpenOptions) == 16 && offsetof(OpenOptions, mode) == 4 &&
              offsetof(OpenOptions, create_new) == 13);

// Optional access and modification times; an absent one is left as it is.
struct FileTimes {
  Option<time::SystemTime> accessed;
  Option<time::SystemTime> modified;
};

// The two timespecs of `futimens`/`utimensat`, UTIME_OMIT for absent times.
struct TimesPair {
  struct ::timespec ts[2];
};
NOLM_API TimesPair times_to_timespecs(const FileTimes& times);

// What a failed non-blocking lock reports.
class TryLockError {
 public:
  static TryLockError would_block() { return TryLockError(None); }
  static TryLockError error(io::Error e) { return TryLockError(Option<io::Error>(::std::move(e))); }
  bool is_would_block() const { return error_.is_none(); }
  // The I/O error (the `Error` variant only).
  const io::Error& io_error() const { return *error_; }

 private:
  explicit TryLockError(Option<io::Error> e) : error_(::std::move(e)) {}
  Option<io::Error> error_;
};

class File {
 public:
  explicit File(FileDesc fd) : fd_(::std::move(fd)) {}

  // open64(path, flags, mode) with the flags of `opts`, retried on EINTR.
  NOLM_API static io::Result<File> open_c(::nolm::alloc::ffi::CStr path, const OpenOptions& opts);

  const FileDesc& as_inner() const { return fd_; }
  FileDesc into_inner() && { return ::std::move(fd_); }
  int as_raw_fd() const { return fd_.as_raw_fd(); }

  NOLM_API io::Result<FileAttr> file_attr() const;
  NOLM_API io::Result<Unit> fsync() const;
  NOLM_API io::Result<Unit> datasync() const;
  NOLM_API io::Result<Unit> truncate(u64 size) const;
  NOLM_API io::Result<Unit> set_permissions(FilePermissions perm) const;
  NOLM_API io::Result<Unit> set_times(const FileTimes& times) const;
  NOLM_API io::Result<Unit> lock() const;
  NOLM_API io::Result<Unit> lock_shared() const;
  NOLM_API Result<Unit, TryLockError> try_lock() const;
  NOLM_API Result<Unit, TryLockError> try_lock_shared() const;
  NOLM_API io::Result<Unit> unlock() const;
  NOLM_API io::Result<File> duplicate() const;
  NOLM_API io::Result<u64> seek(io::SeekFrom pos) const;
  NOLM_API io::Result<u64> tell() const;
  // The read hint: size minus position, None when either is unknown.
  NOLM_API Option<usize> buffer_capacity_required() const;
  // Appends to end of file with the hint: reserve once, then the adaptive
  // loop.
  NOLM_API io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf) const;
  NOLM_API io::Result<usize> read_to_string(::nolm::alloc::string::String& text) const;

 private:
  FileDesc fd_;
};
static_assert(sizeof(File) == 4);

// Reads to end of `fd` after reserving `hint` bytes up front (bare kind
// OutOfMemory when that fails).
NOLM_API io::Result<usize> read_to_end_with_hint(const FileDesc& fd,
                                                 ::nolm::alloc::vec::Vec<u8>& buf,
                                                 Option<usize> hint);

}  // namespace nolm::std::sys::fs::unix

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::fs::unix::File);

template <>
struct nolm::core::fmt::Debug<nolm::std::sys::fs::unix::OpenOptions> {
  NOLM_API static Result fmt(const nolm::std::sys::fs::unix::OpenOptions& o, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::sys::fs::unix::File> {
  NOLM_API static Result fmt(const nolm::std::sys::fs::unix::File& file, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::sys::fs::unix::TryLockError> {
  NOLM_API static Result fmt(const nolm::std::sys::fs::unix::TryLockError& e, Formatter& f);
};
template <>
struct nolm::core::fmt::Display<nolm::std::sys::fs::unix::TryLockError> {
  NOLM_API static Result fmt(const nolm::std::sys::fs::unix::TryLockError& e, Formatter& f);
};
