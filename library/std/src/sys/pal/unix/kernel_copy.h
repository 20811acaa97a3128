// Copying between two descriptors inside the kernel.
//
// `copy_regular_files` drives `copy_file_range` (between regular files);
// `sendfile_splice` drives `sendfile64` or `splice` for other pairs. Each
// answers with a `CopyResult`:
//
//   Ended(n)     finished: the limit was reached or the source ended
//   Error(e, n)  a real failure after n bytes; the caller reports it
//   Fallback(n)  this mechanism cannot go on; n bytes are already copied
//                and the caller copies the rest another way
//
// What the running kernel (or a sandbox) allows is learned at run time and
// kept for the process in three bytes (relaxed; racing first users store
// the same answer):
//
//   HAS_COPY_FILE_RANGE   0 unknown   1 unavailable   2 available
//   HAS_SENDFILE          1 usable    0 not usable
//   HAS_SPLICE            1 usable    0 not usable
//
// An "unsupported" error after bytes have already moved is reported as
// `Error` with the count, never as `Fallback(0)`: a caller that fell back
// would copy those bytes a second time.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"
#include "std/src/os/fd/raw.h"
#include "std/src/sys/fs/unix/metadata.h"

namespace nolm::std::sys::pal::unix::kernel_copy {

using ::nolm::std::os::fd::RawFd;

class CopyResult {
 public:
  enum class Kind : u8 { Ended, Error, Fallback };

  static CopyResult ended(u64 n) { return CopyResult(Kind::Ended, n, None); }
  static CopyResult error(io::Error e, u64 n) {
    return CopyResult(Kind::Error, n, Option<io::Error>(::std::move(e)));
  }
  static CopyResult fallback(u64 n) { return CopyResult(Kind::Fallback, n, None); }

  Kind kind() const { return kind_; }
  u64 written() const { return written_; }
  // The error of an `Error` result.
  io::Error take_error() { return ::std::move(*error_); }

 private:
  CopyResult(Kind k, u64 n, Option<io::Error> e) : kind_(k), written_(n), error_(::std::move(e)) {}
  Kind kind_;
  u64 written_;
  Option<io::Error> error_;
};

inline constexpr u8 CFR_UNKNOWN = 0;
inline constexpr u8 CFR_UNAVAILABLE = 1;
inline constexpr u8 CFR_AVAILABLE = 2;
NOLM_API extern ::std::atomic<u8> HAS_COPY_FILE_RANGE;
NOLM_API extern ::std::atomic<u8> HAS_SENDFILE;
NOLM_API extern ::std::atomic<u8> HAS_SPLICE;

// The largest request of one `copy_file_range` (1 GiB) and of one
// `sendfile`/`splice` call.
inline constexpr u64 COPY_FILE_RANGE_CHUNK = 1ull << 30;
inline constexpr u64 SENDFILE_SPLICE_CHUNK = 0x7ffff000;

// Copies up to `max_len` bytes from `reader`'s position to `writer`'s.
NOLM_API CopyResult copy_regular_files(RawFd reader, RawFd writer, u64 max_len);

enum class SpliceMode : u8 { Sendfile, Splice };
NOLM_API CopyResult sendfile_splice(SpliceMode mode, RawFd reader, RawFd writer, u64 len);

// copy_file_range(-1, null, -1, null, 1, 0): EBADF means the call exists.
NOLM_API u8 probe_copy_file_range_support();

// What a copy routine knows about one side: its metadata, or nothing.
struct FdMeta {
  Option<fs::unix::FileAttr> metadata;  // None: NoneObtained
  bool is_none_obtained() const { return metadata.is_none(); }
};
// `try_statx(fd, "", AT_EMPTY_PATH)`, else `fstat64`; errors are dropped.
NOLM_API FdMeta fd_to_meta(RawFd fd);

struct CopyParams {
  FdMeta meta;
  Option<RawFd> fd;
};

// The descriptor's `CopyParams`: its metadata (or nothing) and its number.
NOLM_API CopyParams fd_properties(RawFd fd);

// Copies everything from `reader`'s position to `writer` inside the
// kernel, choosing by the two descriptions: `copy_file_range` between
// regular files, then `sendfile` from a regular file, `splice` when either
// side is a pipe. A `Fallback(n)` leaves the rest to the caller.
NOLM_API CopyResult copy_descriptors(const CopyParams& reader, const CopyParams& writer);

}  // namespace nolm::std::sys::pal::unix::kernel_copy
