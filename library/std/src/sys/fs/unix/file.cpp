/*
 * Opens files and carries out the operations on an open one: syncing, resizing, locking, seeking
 * and reading to the end. Opening first turns the option set into one flag word, so a bad
 * combination is refused before any system call. Calls made through `cvt_r` are repeated when
 * interrupted, while those through plain `cvt` report EINTR to the caller. The whole-file reads
 * first work out how many bytes remain and reserve that much. The formatting code at the end
 * queries the live descriptor, so debug output of a file makes system calls.
 */
#include "std/src/sys/fs/unix/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/src/fmt/builders.h"
#include "core/src/num/error.h"
#include "lang/format_args.h"
#include "std/src/path.h"
#include "std/src/sys/fs/unix.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::sys::fs::unix {

using pal::unix::cvt;
using pal::unix::cvt_r;

namespace {

constexpr io::SimpleMessage NEEDS_ACCESS = {
    "must specify at least one of read, write, or append access", io::ErrorKind::InvalidInput};
constexpr io::SimpleMessage CREATE_NEEDS_WRITE = {
    "creating or truncating a file requires write or append access", io::ErrorKind::InvalidInput};

// Both texts are custom errors (`new`), not static ones.
io::Error invalid(const io::SimpleMessage& m) {
  return io::Error::new_(m.kind, m.message);
}

}  // namespace

// Builds the flags in three steps: access mode, validity of the creation options, creation bits.
// For example write, create and truncate give O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC.
io::Result<int> OpenOptions::open_flags() const {
  int access;
  if (read && write)
    access = append ? O_RDWR | O_APPEND : O_RDWR;
  else if (write)
    access = append ? O_WRONLY | O_APPEND : O_WRONLY;
  else if (read)
    access = append ? O_RDWR | O_APPEND : O_RDONLY;
  else if (append)
    access = O_WRONLY | O_APPEND;
  else
    return Err(invalid(truncate || create || create_new ? CREATE_NEEDS_WRITE : NEEDS_ACCESS));

  // Creating or truncating needs write or append access. Append with truncate is refused too,
  // except under `create_new`, where the file starts out empty and there is nothing to cut.
  if (!write && !append) {
    if (truncate || create || create_new) return Err(invalid(CREATE_NEEDS_WRITE));
  } else if (append && truncate && !create_new) {
    return Err(invalid(CREATE_NEEDS_WRITE));
  }

  int creation = 0;
  // `create_new` is tested first and so overrides `create` and `truncate`; O_EXCL makes the open
  // fail if the name already exists.
  if (create_new)
    creation = O_CREAT | O_EXCL;
  else if (create)
    creation = truncate ? O_CREAT | O_TRUNC : O_CREAT;
  else if (truncate)
    creation = O_TRUNC;

  // Custom flags lose their access-mode bits, so they cannot contradict the options checked above,
  // and close-on-exec is set whatever the caller passed.
  return Ok((custom_flags & ~(O_ACCMODE | O_CLOEXEC)) | access | creation | O_CLOEXEC);
}

TimesPair times_to_timespecs(const FileTimes& times) {
  TimesPair out;
  // The order is fixed by utimensat and futimens: element 0 is the access time, element 1 the
  // modification time.
  const Option<time::SystemTime>* both[2] = {&times.accessed, &times.modified};
  for (int i = 0; i < 2; ++i) {
    if (both[i]->is_some()) {
      const time::Timespec& t = (*both[i])->as_timespec();
      out.ts[i].tv_sec = t.tv_sec;
      out.ts[i].tv_nsec = t.tv_nsec;
    } else {
      out.ts[i].tv_sec = 0;
      // UTIME_OMIT makes the kernel leave this timestamp as it is; the seconds are then ignored.
      out.ts[i].tv_nsec = UTIME_OMIT;
    }
  }
  return out;
}

io::Result<File> File::open_c(::nolm::alloc::ffi::CStr path, const OpenOptions& opts) {
  const int flags = NOLM_TRY(opts.open_flags());
  const char* p = path.as_ptr();
  const unsigned mode = opts.mode;
  // The mode matters only when the open creates a file, and the umask is taken off it. An
  // interrupted open has produced no descriptor, so repeating it leaks nothing.
  int fd = NOLM_TRY(cvt_r([&] { return ::open64(p, flags, mode); }));
  return Ok(File(FileDesc::from_raw_fd(fd)));
}

io::Result<FileAttr> File::file_attr() const {
  return fstat(as_raw_fd());
}

io::Result<Unit> File::fsync() const {
  NOLM_TRY(cvt_r([&] { return ::fsync(as_raw_fd()); }));
  return Ok();
}

io::Result<Unit> File::datasync() const {
  // Unlike fsync, this may skip metadata that is not needed to read the data back, such as the
  // modification time.
  NOLM_TRY(cvt_r([&] { return ::fdatasync(as_raw_fd()); }));
  return Ok();
}

io::Result<Unit> File::truncate(u64 size) const {
  // off64_t is signed: a larger size cannot be expressed, and is refused
  // without asking the kernel.
  if (size > static_cast<u64>(INT64_MAX))
    return Err(io::Error::new_(io::ErrorKind::InvalidInput, core::num::TryFromIntError{}));
  const off64_t len = static_cast<off64_t>(size);
  // Shrinking drops the tail, growing adds bytes that read as zero, and the file position does not
  // move.
  NOLM_TRY(cvt_r([&] { return ::ftruncate64(as_raw_fd(), len); }));
  return Ok();
}

io::Result<Unit> File::set_permissions(FilePermissions perm) const {
  NOLM_TRY(cvt_r([&] { return ::fchmod(as_raw_fd(), perm.mode()); }));
  return Ok();
}

io::Result<Unit> File::set_times(const FileTimes& times) const {
  TimesPair ts = times_to_timespecs(times);
  NOLM_TRY(cvt(::futimens(as_raw_fd(), ts.ts)));
  return Ok();
}

namespace {

// A blocking lock interrupted by a signal returns EINTR without holding the lock. flock locks
// belong to the open file, so a `duplicate` shares the lock, and unlocking through either one
// releases it for both.
io::Result<Unit> do_flock(int fd, int op) {
  NOLM_TRY(cvt(::flock(fd, op)));
  return Ok();
}

Result<Unit, TryLockError> do_try_flock(int fd, int op) {
  // LOCK_NB makes the kernel answer at once; a lock held elsewhere then shows up as WouldBlock and
  // is kept apart from real failures.
  io::Result<Unit> r = do_flock(fd, op | LOCK_NB);
  if (r.is_ok()) return Ok();
  io::Error e = ::std::move(r).error();
  if (e.kind() == io::ErrorKind::WouldBlock) return Err(TryLockError::would_block());
  return Err(TryLockError::error(::std::move(e)));
}

}  // namespace

io::Result<Unit> File::lock() const {
  return do_flock(as_raw_fd(), LOCK_EX);
}
io::Result<Unit> File::lock_shared() const {
  return do_flock(as_raw_fd(), LOCK_SH);
}
Result<Unit, TryLockError> File::try_lock() const {
  return do_try_flock(as_raw_fd(), LOCK_EX);
}
Result<Unit, TryLockError> File::try_lock_shared() const {
  return do_try_flock(as_raw_fd(), LOCK_SH);
}
io::Result<Unit> File::unlock() const {
  return do_flock(as_raw_fd(), LOCK_UN);
}

io::Result<File> File::duplicate() const {
  FileDesc fd = NOLM_TRY(fd_.duplicate());
  return Ok(File(::std::move(fd)));
}

io::Result<u64> File::seek(io::SeekFrom pos) const {
  int whence;
  switch (pos.tag) {
    case io::SeekFrom::Tag::Start:
      whence = SEEK_SET;
      break;
    case io::SeekFrom::Tag::End:
      whence = SEEK_END;
      break;
    default:
      whence = SEEK_CUR;
      break;
  }
  // The result is the new position from the start of the file, whichever origin was used.
  off64_t n = NOLM_TRY(cvt(::lseek64(as_raw_fd(), static_cast<off64_t>(pos.value), whence)));
  return Ok(static_cast<u64>(n));
}

io::Result<u64> File::tell() const {
  // A move of zero bytes from the current position changes nothing and returns where it is.
  return seek(io::SeekFrom::Current(0));
}

// Bytes left between the position and the end: size 1000 at position 200 gives 800. A position
// past the end gives 0 instead of wrapping around. When the stat or the seek fails, as the seek
// does on a pipe, there is no hint.
Option<usize> File::buffer_capacity_required() const {
  io::Result<FileAttr> attr = file_attr();
  if (attr.is_err()) return None;
  const off64_t pos = ::lseek64(as_raw_fd(), 0, SEEK_CUR);
  if (pos == -1) return None;
  const u64 size = attr.value().size();
  const u64 at = static_cast<u64>(pos);
  return static_cast<usize>(size > at ? size - at : 0);
}

io::Result<usize> read_to_end_with_hint(const FileDesc& fd, ::nolm::alloc::vec::Vec<u8>& buf,
                                        Option<usize> hint) {
  // Reserving first reports a file too large for memory before anything is read. The hint is only
  // an estimate, since the file may grow or shrink meanwhile.
  if (hint.is_some() && buf.try_reserve(*hint).is_err())
    return Err(io::Error::from(io::ErrorKind::OutOfMemory));
  return io::default_read_to_end(io::ReadBufRef::of(fd), buf, hint, fd::unix::READ_LIMIT);
}

io::Result<usize> File::read_to_end(::nolm::alloc::vec::Vec<u8>& buf) const {
  return read_to_end_with_hint(fd_, buf, buffer_capacity_required());
}

io::Result<usize> File::read_to_string(::nolm::alloc::string::String& text) const {
  // The callback below captures nothing, so the file and hint travel through a void pointer to
  // this struct. It lives on the stack and is valid only during the `append_to_string` call.
  struct Op {
    const File* file;
    Option<usize> hint;
  } op{this, buffer_capacity_required()};
  // The space is reserved in the string's own bytes, before the callback starts reading.
  if (op.hint.is_some() && text.as_mut_vec().try_reserve(*op.hint).is_err())
    return Err(io::Error::from(io::ErrorKind::OutOfMemory));
  return io::append_to_string(
      text, io::AppendBytesRef{&op, [](void* p, ::nolm::alloc::vec::Vec<u8>& v) {
                                 Op* o = static_cast<Op*>(p);
                                 return io::default_read_to_end(io::ReadBufRef::of(o->file->fd_), v,
                                                                o->hint, fd::unix::READ_LIMIT);
                               }});
}

}  // namespace nolm::std::sys::fs::unix

namespace nolm::core::fmt {

using std::sys::fs::unix::File;
using std::sys::fs::unix::OpenOptions;
using std::sys::fs::unix::TryLockError;

Result Debug<OpenOptions>::fmt(const OpenOptions& o, Formatter& f) {
  return f.debug_struct("OpenOptions")
      .field("read", o.read)
      .field("write", o.write)
      .field("append", o.append)
      .field("truncate", o.truncate)
      .field("create", o.create)
      .field("create_new", o.create_new)
      .field("custom_flags", o.custom_flags)
      .field("mode", o.mode)
      .finish();
}

Result Debug<File>::fmt(const File& file, Formatter& f) {
  const int fd = file.as_raw_fd();
  DebugStruct b = f.debug_struct("File");
  b.field("fd", fd);
  // The name the kernel keeps for the descriptor, when /proc tells it.
  char link[32];
  // The prefix is 14 characters and an int needs at most 11, so the text fits in 32 bytes and `n`
  // is its true length.
  const int n = ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  auto path = std::sys::fs::unix::readlink(std::path::Path(Str(link, static_cast<usize>(n))));
  // If the link cannot be read, for example without /proc mounted, the field is left out and
  // formatting goes on.
  if (path.is_ok()) b.field("path", path.value());
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) {
    // The access mode is a small number and not separate bits, so it is masked out and compared
    // whole.
    switch (flags & O_ACCMODE) {
      case O_RDONLY:
        b.field("read", true).field("write", false);
        break;
      case O_WRONLY:
        b.field("read", false).field("write", true);
        break;
      case O_RDWR:
        b.field("read", true).field("write", true);
        break;
      default:
        break;
    }
  }
  return b.finish();
}

Result Debug<TryLockError>::fmt(const TryLockError& e, Formatter& f) {
  if (e.is_would_block()) return Debug<Str>::fmt(Str("WouldBlock"), f);
  return Debug<std::io::Error>::fmt(e.io_error(), f);
}

Result Display<TryLockError>::fmt(const TryLockError& e, Formatter& f) {
  // The text does not include the underlying I/O error; that is shown by the Debug form.
  return f.write_str(e.is_would_block()
                         ? Str("lock acquisition failed because the operation would block")
                         : Str("lock acquisition failed due to I/O error"));
}

}  // namespace nolm::core::fmt
