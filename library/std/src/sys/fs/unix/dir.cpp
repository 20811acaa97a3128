/*
 * Lists, creates and removes directories. Listing opens a stream, puts it in a counted
 * `InnerReadDir`, and hands a share to each entry, which later uses the stream's descriptor to
 * look up its own metadata. Removal does not use that shared stream: it recurses with one open
 * descriptor per level, deletes the children relative to it, closes it and then removes the
 * emptied directory. Both loops tell the end of a stream from a read error by clearing errno
 * before each read.
 */
#include "std/src/sys/fs/unix/dir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "std/src/sys/pal/common/small_c_string.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::sys::fs::unix {

using ::nolm::alloc::ffi::CStr;
using pal::common::run_with_cstr;
using pal::unix::cvt;
using pal::unix::cvt_r;

Dir::~Dir() noexcept(false) {
  // A moved-from `Dir` holds null, so only the final holder closes the stream.
  if (dirp_ == nullptr) return;
  const int r = ::closedir(dirp_);
  dirp_ = nullptr;
  if (r == -1) {
    io::Error e = io::Error::last_os_error();
    // EINTR is neither reported nor retried: on Linux the descriptor is already released by then,
    // and a second close could hit a number reused by another thread.
    if (!e.is_interrupted()) {
      static constexpr Location loc = Location::at("library/std/src/sys/fs/unix", 886, 9);
      core::panicking::panic_fmt(NOLM_FORMAT_ARGS("unexpected error during closedir: {:?}", e),
                                 loc);
    }
  }
}

namespace {

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

}  // namespace

Option<io::Result<DirEntry>> ReadDir::next() {
  if (end_of_stream_) return None;
  for (;;) {
    // readdir64 returns null both at the end and on failure; only errno tells them apart, and it
    // is left unchanged at the end.
    errno = 0;
    struct ::dirent64* ent = ::readdir64(inner_->dirp.get());
    if (ent == nullptr) {
      // Set for both outcomes, so a later call returns None without touching the stream again.
      end_of_stream_ = true;
      if (errno != 0) return Option<io::Result<DirEntry>>(Err(io::Error::from_raw_os_error(errno)));
      return None;
    }
    if (is_dot_or_dot_dot(ent->d_name)) continue;
    // The name is copied because the next read may overwrite the buffer `ent` points to. Passing
    // `inner_` gives the entry its own share, which keeps the stream open after the `ReadDir` is
    // gone.
    return Option<io::Result<DirEntry>>(
        Ok(DirEntry(inner_, CStr::from_ptr(ent->d_name).to_owned(), ent->d_ino, ent->d_type)));
  }
}

io::Result<FileAttr> DirEntry::metadata() const {
  const int fd = NOLM_TRY(cvt(::dirfd(dir_->dirp.get())));
  return fstatat_nofollow(fd, name_.as_c_str().as_ptr());
}

io::Result<FileType> DirEntry::file_type() const {
  // DT_REG, for example, becomes S_IFREG with no system call. Values without a case take the
  // default branch, which costs a stat and can fail if the entry has since been removed.
  switch (d_type_) {
    case DT_FIFO:
      return Ok(FileType(S_IFIFO));
    case DT_CHR:
      return Ok(FileType(S_IFCHR));
    case DT_DIR:
      return Ok(FileType(S_IFDIR));
    case DT_BLK:
      return Ok(FileType(S_IFBLK));
    case DT_REG:
      return Ok(FileType(S_IFREG));
    case DT_LNK:
      return Ok(FileType(S_IFLNK));
    case DT_SOCK:
      return Ok(FileType(S_IFSOCK));
    default: {
      FileAttr attr = NOLM_TRY(metadata());
      return Ok(attr.file_type());
    }
  }
}

io::Result<ReadDir> readdir(std::path::Path p) {
  return run_with_cstr(p.as_u8_slice(), [p](CStr c) -> io::Result<ReadDir> {
    ::DIR* d = ::opendir(c.as_ptr());
    if (d == nullptr) return Err(io::Error::last_os_error());
    // The path is stored beside the stream because `DirEntry::path` joins each name to it.
    auto inner = ::nolm::alloc::sync::Arc<InnerReadDir>::make(Dir(d), std::path::PathBuf::from(p));
    return Ok(ReadDir(::std::move(inner)));
  });
}

io::Result<Unit> DirBuilder::mkdir(std::path::Path p) const {
  const u32 m = mode;
  return run_with_cstr(p.as_u8_slice(), [m](CStr c) -> io::Result<Unit> {
    // The kernel takes the umask off the mode: 0777 under umask 022 creates 0755.
    NOLM_TRY(cvt(::mkdir(c.as_ptr(), m)));
    return Ok();
  });
}

namespace {

bool is_not_found(const io::Error& e) {
  return e.kind() == io::ErrorKind::NotFound;
}

io::Result<Unit> unlink_at(int dirfd, const char* name, int flags) {
  NOLM_TRY(cvt(::unlinkat(dirfd, name, flags)));
  return Ok();
}

// Removes `name` (relative to `parent`, or to the working directory when
// `parent` is AT_FDCWD at the top) and everything below it.
io::Result<Unit> remove_dir_all_recursive(int parent, bool has_parent, const char* name) {
  io::Result<int> opened = cvt_r(
      [&] { return ::openat(parent, name, O_CLOEXEC | O_RDONLY | O_NOFOLLOW | O_DIRECTORY); });
  if (opened.is_err()) {
    const Option<io::RawOsError> code = opened.error().raw_os_error();
    // Not a directory, or a symbolic link: unlink the entry itself.
    if (has_parent && code.is_some() && (*code == ENOTDIR || *code == ELOOP))
      return unlink_at(parent, name, 0);
    return Err(::std::move(opened).error());
  }
  const int fd = opened.value();
  ::DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // The error is captured before the close, which may change errno. A failed fdopendir leaves
    // the descriptor with the caller, so it has to be closed here.
    io::Error e = io::Error::last_os_error();
    ::close(fd);
    return Err(::std::move(e));
  }
  {
    // `dir` now owns the stream and `fd` with it, so the early returns below close both.
    Dir dir(d);
    for (;;) {
      errno = 0;
      struct ::dirent64* ent = ::readdir64(d);
      if (ent == nullptr) {
        if (errno != 0) return Err(io::Error::from_raw_os_error(errno));
        break;
      }
      if (is_dot_or_dot_dot(ent->d_name)) continue;
      io::Result<Unit> child = Ok();
      // DT_UNKNOWN is tried as a directory first; if it is a plain file, the open fails with
      // ENOTDIR and the recursive call unlinks it.
      if (ent->d_type == DT_DIR || ent->d_type == DT_UNKNOWN)
        child = remove_dir_all_recursive(fd, true, ent->d_name);
      else
        child = unlink_at(fd, ent->d_name, 0);
      // Any other failure stops the walk, and entries already removed stay removed.
      if (child.is_err() && !is_not_found(child.error())) return child;
    }
  }  // the stream (and its descriptor) is closed before the directory is removed
  // With AT_REMOVEDIR unlinkat acts as rmdir, so it fails if another process has added an entry
  // since the loop ended.
  io::Result<Unit> r = unlink_at(parent, name, AT_REMOVEDIR);
  if (r.is_err() && is_not_found(r.error())) return Ok();
  return r;
}

}  // namespace

io::Result<Unit> remove_dir_all(std::path::Path p) {
  return run_with_cstr(p.as_u8_slice(), [](CStr c) -> io::Result<Unit> {
    FileAttr attr = NOLM_TRY(lstat(c.as_ptr()));
    // A link at the top is handled here because the recursive function unlinks a non-directory
    // only when it has a parent. A plain file as `p` therefore comes back as ENOTDIR.
    if (attr.file_type().is_symlink()) return unlink_at(AT_FDCWD, c.as_ptr(), 0);
    return remove_dir_all_recursive(AT_FDCWD, false, c.as_ptr());
  });
}

}  // namespace nolm::std::sys::fs::unix

nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::sys::fs::unix::DirBuilder>::fmt(
    const nolm::std::sys::fs::unix::DirBuilder& b, Formatter& f) {
  return f.debug_struct_field1_finish("DirBuilder", "mode", b.mode);
}
