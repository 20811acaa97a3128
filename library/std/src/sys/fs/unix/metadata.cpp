/*
 * Reads file metadata into a FileAttr and renders mode bits as text. The four public readers share
 * one pattern: each passes its arguments to try_statx and runs the matching stat call through
 * classic only when that answers None. Both routes fill the same stat64 record, so the accessors
 * need not know which one ran, except created, which needs the extra statx fields. The readers
 * share STATX_SAVED_STATE, which the first call that settles the question moves out of the unknown
 * state.
 */
#include "std/src/sys/fs/unix/metadata.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "lang/format_args.h"
#include "std/src/sys/pal/unix/cvt.h"

// Older C libraries lack `statx`; the raw system call stands in then.
#pragma weak statx

namespace nolm::std::sys::fs::unix {

using pal::unix::cvt;

::std::atomic<u8> STATX_SAVED_STATE{STATX_UNKNOWN};

namespace {

// Every basic field plus the birth time.
constexpr unsigned STATX_REQUEST = 0xfff;
constexpr u32 STATX_BTIME_BIT = 0x800;

int call_statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* buf) {
  using StatxFn = int (*)(int, const char*, int, unsigned, struct ::statx*);
  StatxFn fn = &::statx;
  // Called through a plain pointer: the probe passes null on purpose, which
  // the C library's declaration marks as not allowed.
  __asm__("" : "+r"(fn));
  // A weak symbol that no loaded library defines has a null address, so this test picks the route
  // at run time.
  if (fn != nullptr) return fn(dirfd, path, flags, mask, buf);
  // The syscall wrapper reports failure as the library function does, with -1 and errno, so
  // try_statx handles both routes alike.
  return static_cast<int>(::syscall(332, dirfd, path, flags, mask, buf));
}

// The C library's device-number layout from a major and a minor number.
u64 rebuild_dev(u32 major, u32 minor) {
  // Widened first because the high major bits move up by 32, past the end of a u32. Major 8 with
  // minor 1 gives 0x801. Major 8 with minor 0x123 keeps 0x23 in the low byte and moves 0x100 up to
  // bit 20, giving 0x100823.
  u64 maj = major, min = minor;
  return (min & 0xff) | ((maj & 0xfff) << 8) | ((min & ~u64(0xff)) << 12) |
         ((maj & ~u64(0xfff)) << 32);
}

io::Result<time::SystemTime> system_time(i64 sec, u64 nsec) {
  // A negative tv_nsec arrives here as a huge unsigned value, so one comparison rejects it
  // together with values of a full second or more. What passes fits the u32 cast below.
  if (nsec >= core::time::NANOS_PER_SEC)
    return Err(io::Error::const_error(io::error::INVALID_TIMESTAMP));
  return Ok(time::SystemTime::from_timespec(time::Timespec{sec, static_cast<u32>(nsec)}));
}

}  // namespace

io::Result<time::SystemTime> FileAttr::modified() const {
  return system_time(stat_.st_mtime, static_cast<u64>(stat_.st_mtim.tv_nsec));
}

io::Result<time::SystemTime> FileAttr::accessed() const {
  return system_time(stat_.st_atime, static_cast<u64>(stat_.st_atim.tv_nsec));
}

io::Result<time::SystemTime> FileAttr::created() const {
  if (statx_extra_.is_none())
    return Err(io::Error::const_error(io::error::CREATION_TIME_UNAVAILABLE_PLATFORM));
  const StatxExtraFields& extra = *statx_extra_;
  // The extra fields exist, but the kernel marks in the mask which ones it filled. A mask of 0x7ff
  // lacks bit 0x800 and ends here, while 0xfff goes on to the conversion.
  if ((extra.stx_mask & STATX_BTIME_BIT) == 0)
    return Err(io::Error::const_error(io::error::CREATION_TIME_UNAVAILABLE_FILESYSTEM));
  return system_time(extra.btime_sec, extra.btime_nsec);
}

Option<io::Result<FileAttr>> try_statx(int dirfd, const char* path, int flags) {
  // Relaxed order is enough because the byte publishes no other data; threads that meet the
  // unknown state together merely repeat the work.
  const u8 state = STATX_SAVED_STATE.load(::std::memory_order_relaxed);
  if (state == STATX_UNAVAILABLE) return None;

  struct ::statx buf;
  __builtin_memset(&buf, 0, sizeof buf);
  if (call_statx(dirfd, path, flags, STATX_REQUEST, &buf) == -1) {
    // Captured before the probe, which overwrites errno. The caller must get the failure of its
    // own call, such as ENOENT, and not the EFAULT of the probe.
    io::Error error = io::Error::last_os_error();
    if (state == STATX_PRESENT) return Option<io::Result<FileAttr>>(Err(::std::move(error)));
    // Unknown: a working statx answers a null path and buffer with EFAULT;
    // anything else (ENOSYS, EPERM from a filter, ...) means it is missing.
    const int probe = call_statx(0, nullptr, 0, STATX_REQUEST, nullptr);
    const int probe_errno = errno;
    if (probe == -1 && probe_errno == EFAULT) {
      STATX_SAVED_STATE.store(STATX_PRESENT, ::std::memory_order_relaxed);
      return Option<io::Result<FileAttr>>(Err(::std::move(error)));
    }
    // The captured error is dropped here, because the stat call that follows None produces its own
    // result.
    STATX_SAVED_STATE.store(STATX_UNAVAILABLE, ::std::memory_order_relaxed);
    return None;
  }
  // A success settles the state too, so later failures are returned without a probe. The test
  // spares later calls a write to shared memory.
  if (state == STATX_UNKNOWN) STATX_SAVED_STATE.store(STATX_PRESENT, ::std::memory_order_relaxed);

  struct ::stat64 st;
  // as_inner exposes the whole record, so members not assigned below must read as zero and not as
  // stack leftovers.
  __builtin_memset(&st, 0, sizeof st);
  st.st_dev = rebuild_dev(buf.stx_dev_major, buf.stx_dev_minor);
  st.st_ino = buf.stx_ino;
  st.st_nlink = buf.stx_nlink;
  st.st_mode = buf.stx_mode;
  st.st_uid = buf.stx_uid;
  st.st_gid = buf.stx_gid;
  st.st_rdev = rebuild_dev(buf.stx_rdev_major, buf.stx_rdev_minor);
  st.st_size = static_cast<off64_t>(buf.stx_size);
  st.st_blksize = buf.stx_blksize;
  st.st_blocks = static_cast<blkcnt64_t>(buf.stx_blocks);
  st.st_atim.tv_sec = buf.stx_atime.tv_sec;
  st.st_atim.tv_nsec = buf.stx_atime.tv_nsec;
  st.st_mtim.tv_sec = buf.stx_mtime.tv_sec;
  st.st_mtim.tv_nsec = buf.stx_mtime.tv_nsec;
  st.st_ctim.tv_sec = buf.stx_ctime.tv_sec;
  st.st_ctim.tv_nsec = buf.stx_ctime.tv_nsec;
  StatxExtraFields extra{buf.stx_mask, buf.stx_btime.tv_sec, buf.stx_btime.tv_nsec};
  return Option<io::Result<FileAttr>>(Ok(FileAttr(st, extra)));
}

namespace {

// Runs one stat-family call on a zeroed record. The resulting FileAttr carries no extra fields,
// which is what makes created report the platform error.
template <class F>
io::Result<FileAttr> classic(F&& call) {
  struct ::stat64 st;
  __builtin_memset(&st, 0, sizeof st);
  NOLM_TRY(cvt(call(&st)));
  return Ok(FileAttr(st));
}

}  // namespace

io::Result<FileAttr> fstat(int fd) {
  // Some holds failures as well as successes, so a real statx error is returned here and the
  // fallback does not run.
  if (auto r = try_statx(fd, "", AT_EMPTY_PATH)) return ::std::move(*r);
  return classic([fd](struct ::stat64* st) { return ::fstat64(fd, st); });
}

io::Result<FileAttr> stat(const char* path) {
  if (auto r = try_statx(AT_FDCWD, path, 0)) return ::std::move(*r);
  return classic([path](struct ::stat64* st) { return ::stat64(path, st); });
}

io::Result<FileAttr> lstat(const char* path) {
  if (auto r = try_statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW)) return ::std::move(*r);
  return classic([path](struct ::stat64* st) { return ::lstat64(path, st); });
}

io::Result<FileAttr> fstatat_nofollow(int dirfd, const char* name) {
  if (auto r = try_statx(dirfd, name, AT_SYMLINK_NOFOLLOW)) return ::std::move(*r);
  return classic([dirfd, name](struct ::stat64* st) {
    return ::fstatat64(dirfd, name, st, AT_SYMLINK_NOFOLLOW);
  });
}

}  // namespace nolm::std::sys::fs::unix

namespace nolm::core::fmt {

using std::sys::fs::unix::Mode;

Result Debug<Mode>::fmt(const Mode& m, Formatter& f) {
  const u32 mode = m.bits;
  if (f.write_fmt(NOLM_FORMAT_ARGS("{:#o}", mode)).failed) return Result{1};
  char type;
  switch (mode & S_IFMT) {
    case S_IFIFO:
      type = 'p';
      break;
    case S_IFCHR:
      type = 'c';
      break;
    case S_IFDIR:
      type = 'd';
      break;
    case S_IFBLK:
      type = 'b';
      break;
    case S_IFREG:
      type = '-';
      break;
    case S_IFLNK:
      type = 'l';
      break;
    default:
      // Leaving before the letters are built keeps the output to the octal number already written.
      return Result{0};  // sockets and unknown types: the number only
  }
  auto bit = [mode](u32 b, char c) { return (mode & b) != 0 ? c : '-'; };
  // An execute letter combined with a special bit: lower case when both
  // are set, upper case for the special bit alone.
  auto special = [mode](u32 exec, u32 flag, char on) -> char {
    const bool x = (mode & exec) != 0, s = (mode & flag) != 0;
    if (s) return x ? on : static_cast<char>(on - 'a' + 'A');
    return x ? 'x' : '-';
  };
  // Thirteen characters: a space, two parentheses, the type letter and nine permission letters,
  // with no terminating zero, hence the explicit length below. Mode 0o104755 gives (-rwsr-xr-x),
  // 0o104644 gives (-rwSr--r--) and 0o41777 gives (drwxrwxrwt).
  char text[13] = {' ', '(', type};
  text[3] = bit(S_IRUSR, 'r');
  text[4] = bit(S_IWUSR, 'w');
  text[5] = special(S_IXUSR, S_ISUID, 's');
  text[6] = bit(S_IRGRP, 'r');
  text[7] = bit(S_IWGRP, 'w');
  text[8] = special(S_IXGRP, S_ISGID, 's');
  text[9] = bit(S_IROTH, 'r');
  text[10] = bit(S_IWOTH, 'w');
  // The sticky bit only shows on directories.
  text[11] = (mode & S_IFMT) == S_IFDIR ? special(S_IXOTH, S_ISVTX, 't') : bit(S_IXOTH, 'x');
  text[12] = ')';
  return f.write_str(Str(text, sizeof text));
}

Result Debug<std::sys::fs::unix::FileType>::fmt(const std::sys::fs::unix::FileType& t,
                                                Formatter& f) {
  // FileType keeps only the type bits, so the permission letters are all dashes: a directory shows
  // 0o40000 (d---------).
  return f.debug_struct_field1_finish("FileType", "mode", Mode{t.mode()});
}

Result Debug<std::sys::fs::unix::FilePermissions>::fmt(const std::sys::fs::unix::FilePermissions& p,
                                                       Formatter& f) {
  // FilePermissions has no type bits, so Mode takes its default branch and prints just the number,
  // such as 0o644.
  return f.debug_struct_field1_finish("FilePermissions", "mode", Mode{p.mode()});
}

}  // namespace nolm::core::fmt
