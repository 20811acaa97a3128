#include "std/src/sys/fs/unix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc/src/vec/vec.h"
#include "std/src/sys/pal/common/small_c_string.h"
#include "std/src/sys/pal/unix/cvt.h"
#include "std/src/sys/pal/unix/kernel_copy.h"

namespace nolm::std::sys::fs::unix {

using ::nolm::alloc::ffi::CStr;
using pal::common::run_with_cstr;
using pal::unix::cvt;
using pal::unix::cvt_r;
using std::path::Path;
using std::path::PathBuf;

io::Result<PathBuf> readlink(Path path) {
  return run_with_cstr(path.as_u8_slice(), [](::nolm::alloc::ffi::CStr c) -> io::Result<PathBuf> {
    ::nolm::alloc::vec::Vec<u8> buf = ::nolm::alloc::vec::Vec<u8>::with_capacity(256);
    for (;;) {
      const usize cap = buf.capacity();
      const isize n = ::readlink(c.as_ptr(), reinterpret_cast<char*>(buf.data()), cap);
      if (n == -1) return Err(io::Error::last_os_error());
      if (static_cast<usize>(n) < cap) {
        buf.set_len(static_cast<usize>(n));
        buf.shrink_to_fit();
        return Ok(PathBuf::from(ffi::OsString::from_vec(::std::move(buf))));
      }
      // Filled to the brim: the target may be longer. Grow (doubling) and
      // read again.
      buf.set_len(cap);
      buf.reserve(1);
      buf.set_len(0);
    }
  });
}

namespace {

// One C string, one call returning -1 on failure.
template <class F>
io::Result<Unit> path_call(Path p, F&& f) {
  return run_with_cstr(p.as_u8_slice(), [&](CStr c) -> io::Result<Unit> {
    NOLM_TRY(cvt(f(c.as_ptr())));
    return Ok();
  });
}

template <class F>
io::Result<Unit> two_path_call(Path a, Path b, F&& f) {
  return run_with_cstr(a.as_u8_slice(), [&](CStr ca) -> io::Result<Unit> {
    return run_with_cstr(b.as_u8_slice(), [&](CStr cb) -> io::Result<Unit> {
      NOLM_TRY(cvt(f(ca.as_ptr(), cb.as_ptr())));
      return Ok();
    });
  });
}

}  // namespace

io::Result<FileAttr> stat(Path p) {
  return run_with_cstr(p.as_u8_slice(), [](CStr c) { return stat(c.as_ptr()); });
}

io::Result<FileAttr> lstat(Path p) {
  return run_with_cstr(p.as_u8_slice(), [](CStr c) { return lstat(c.as_ptr()); });
}

io::Result<bool> exists(Path p) {
  io::Result<FileAttr> r = stat(p);
  if (r.is_ok()) return Ok(true);
  if (r.error().kind() == io::ErrorKind::NotFound) return Ok(false);
  return Err(::std::move(r).error());
}

io::Result<Unit> set_perm(Path p, FilePermissions perm) {
  return run_with_cstr(p.as_u8_slice(), [perm](CStr c) -> io::Result<Unit> {
    NOLM_TRY(cvt_r([&] { return ::chmod(c.as_ptr(), perm.mode()); }));
    return Ok();
  });
}

io::Result<Unit> set_perm_nofollow(Path p, FilePermissions perm) {
  // Read access: the weakest mode `open` accepts, needing no write
  // permission on the file (a file its owner cannot read is refused with
  // EACCES; root is not affected). O_NOFOLLOW makes a final link fail with
  // ELOOP rather than changing its target; O_NONBLOCK keeps the open of a
  // FIFO from waiting for a writer, and O_NOCTTY keeps a terminal from
  // becoming ours.
  OpenOptions opts;
  opts.read = true;
  opts.custom_flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  return run_with_cstr(p.as_u8_slice(), [&](CStr c) -> io::Result<Unit> {
    File file = NOLM_TRY(File::open_c(c, opts));
    return file.set_permissions(perm);
  });
}

io::Result<Unit> set_times(Path p, const FileTimes& times) {
  TimesPair ts = times_to_timespecs(times);
  return path_call(p, [&](const char* c) { return ::utimensat(AT_FDCWD, c, ts.ts, 0); });
}

io::Result<Unit> set_times_nofollow(Path p, const FileTimes& times) {
  TimesPair ts = times_to_timespecs(times);
  return path_call(
      p, [&](const char* c) { return ::utimensat(AT_FDCWD, c, ts.ts, AT_SYMLINK_NOFOLLOW); });
}

io::Result<Unit> unlink(Path p) {
  return path_call(p, [](const char* c) { return ::unlink(c); });
}
io::Result<Unit> rmdir(Path p) {
  return path_call(p, [](const char* c) { return ::rmdir(c); });
}
io::Result<Unit> rename(Path from, Path to) {
  return two_path_call(from, to, [](const char* a, const char* b) { return ::rename(a, b); });
}
io::Result<Unit> link(Path original, Path link) {
  return two_path_call(original, link, [](const char* a, const char* b) {
    return ::linkat(AT_FDCWD, a, AT_FDCWD, b, 0);
  });
}
io::Result<Unit> symlink(Path original, Path link) {
  return two_path_call(original, link,
                       [](const char* a, const char* b) { return ::symlink(a, b); });
}

io::Result<PathBuf> canonicalize(Path p) {
  return run_with_cstr(p.as_u8_slice(), [](CStr c) -> io::Result<PathBuf> {
    char* r = ::realpath(c.as_ptr(), nullptr);
    if (r == nullptr) return Err(io::Error::last_os_error());
    const usize n = ::strlen(r);
    PathBuf out = PathBuf::from(ffi::OsString::from_vec(
        ::nolm::alloc::vec::Vec<u8>::from(Slice<const u8>(reinterpret_cast<const u8*>(r), n))));
    ::free(r);
    return Ok(::std::move(out));
  });
}

io::Result<Unit> chown(Path p, u32 uid, u32 gid) {
  return path_call(p, [=](const char* c) { return ::chown(c, uid, gid); });
}
io::Result<Unit> lchown(Path p, u32 uid, u32 gid) {
  return path_call(p, [=](const char* c) { return ::lchown(c, uid, gid); });
}
io::Result<Unit> fchown(::nolm::std::os::fd::RawFd fd, u32 uid, u32 gid) {
  NOLM_TRY(cvt(::fchown(fd, uid, gid)));
  return Ok();
}
io::Result<Unit> chroot(Path p) {
  return path_call(p, [](const char* c) { return ::chroot(c); });
}
io::Result<Unit> mkfifo(Path p, u32 mode) {
  return path_call(p, [=](const char* c) { return ::mkfifo(c, mode); });
}

namespace {

using namespace pal::unix::kernel_copy;

// The plain copy: 8 KiB at a time through a stack buffer.
io::Result<u64> read_write_copy(const FileDesc& reader, const FileDesc& writer) {
  u8 buf[8192];
  u64 total = 0;
  for (;;) {
    io::Result<usize> r = reader.read(Slice<u8>(buf, sizeof buf));
    if (r.is_err()) {
      if (r.error().is_interrupted()) continue;
      return Err(::std::move(r).error());
    }
    const usize n = r.value();
    if (n == 0) return Ok(total);
    NOLM_TRY(const_cast<FileDesc&>(writer).write_all(Slice<const u8>(buf, n)));
    total += n;
  }
}

// The kernel-side attempt for the rest after `copied`: sendfile. Returns
// Some(result) when finished or failed, None to go on with the plain copy.
Option<io::Result<u64>> finish(CopyResult r, u64& copied) {
  switch (r.kind()) {
    case CopyResult::Kind::Ended:
      return Option<io::Result<u64>>(Ok(copied + r.written()));
    case CopyResult::Kind::Error:
      return Option<io::Result<u64>>(Err(r.take_error()));
    default:
      copied += r.written();
      return None;
  }
}

}  // namespace

io::Result<u64> copy(Path from, Path to) {
  OpenOptions ro;
  ro.read = true;
  File reader =
      NOLM_TRY(run_with_cstr(from.as_u8_slice(), [&](CStr c) { return File::open_c(c, ro); }));
  FileAttr reader_meta = NOLM_TRY(reader.file_attr());
  if (!reader_meta.file_type().is_file())
    return Err(io::Error::const_error(io::error::COPY_SOURCE_NOT_REGULAR_FILE));

  OpenOptions wo;
  wo.write = true;
  wo.create = true;
  wo.truncate = true;
  wo.mode = reader_meta.perm().mode();
  File writer =
      NOLM_TRY(run_with_cstr(to.as_u8_slice(), [&](CStr c) { return File::open_c(c, wo); }));
  FileAttr writer_meta = NOLM_TRY(writer.file_attr());

  const int in = reader.as_raw_fd(), out = writer.as_raw_fd();
  const u64 len = reader_meta.size();
  u64 copied = 0;
  const FileType wt = writer_meta.file_type();
  if (wt.is_file()) {
    // A new file got the source's bits through the creation mode, less the
    // umask; an existing one keeps its own. Both end with the source's.
    NOLM_TRY(writer.set_permissions(reader_meta.perm()));
    if (len != 0) {
      if (auto done = finish(copy_regular_files(in, out, ~u64(0)), copied))
        return ::std::move(*done);
      if (auto done = finish(sendfile_splice(SpliceMode::Sendfile, in, out, ~u64(0)), copied))
        return ::std::move(*done);
    }
  } else if (len != 0 && !wt.is_fifo() && !wt.is_socket()) {
    if (auto done = finish(sendfile_splice(SpliceMode::Sendfile, in, out, ~u64(0)), copied))
      return ::std::move(*done);
  }
  u64 rest = NOLM_TRY(read_write_copy(reader.as_inner(), writer.as_inner()));
  return Ok(copied + rest);
}

}  // namespace nolm::std::sys::fs::unix
