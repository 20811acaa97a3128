/*
 * Carries the public file-system calls down to the Unix layer and wraps what comes back in the
 * public types, with errors handed up through NOLM_TRY. Whole-file reads open a File, use its
 * reported length as a size hint and then read to the end. Recursive directory creation climbs
 * towards an existing ancestor and makes the missing levels on the way back. The path predicates
 * near the end have no way to report an error, so a failed stat reads as false.
 */
#include "std/src/fs.h"

#include <fcntl.h>

#include "core/src/fmt/builders.h"
#include "std/src/sys/fs/unix.h"
#include "std/src/sys/pal/common/small_c_string.h"

namespace nolm::std::fs {

using ::nolm::alloc::ffi::CStr;
using sys::pal::common::run_with_cstr;

io::Result<File> OpenOptions::open(std::path::Path p) const {
  const sysfs::OpenOptions& opts = inner_;
  // The zero-terminated copy of the path is needed only during the callback, so capturing opts by
  // reference is enough.
  sysfs::File f = NOLM_TRY(
      run_with_cstr(p.as_u8_slice(), [&opts](CStr c) { return sysfs::File::open_c(c, opts); }));
  return Ok(File(::std::move(f)));
}

io::Result<Metadata> File::metadata() const {
  sysfs::FileAttr a = NOLM_TRY(inner_.file_attr());
  return Ok(Metadata(a));
}

io::Result<File> File::try_clone() const {
  sysfs::File f = NOLM_TRY(inner_.duplicate());
  return Ok(File(::std::move(f)));
}

io::Result<u64> File::stream_len() const {
  Metadata m = NOLM_TRY(metadata());
  if (m.len() != 0) return Ok(m.len());
  // Special files report 0: find the end by seeking and come back.
  const u64 old = NOLM_TRY(inner_.seek(io::SeekFrom::Current(0)));
  const u64 len = NOLM_TRY(inner_.seek(io::SeekFrom::End(0)));
  // Seeking moved the file's position, so it is put back; with old 0 and len 0 nothing moved and
  // the third seek is saved. If this seek fails, the error is returned instead of the length.
  if (old != len) NOLM_TRY(inner_.seek(io::SeekFrom::Start(old)));
  return Ok(len);
}

io::Result<Unit> DirBuilder::create(std::path::Path p) const {
  if (recursive_) return create_dir_all_with(*this, p);
  return inner_.mkdir(p);
}

// Tries the deepest directory first, so an existing parent costs a single mkdir. With only "a"
// present, "a/b/c" fails with NotFound, the recursion makes "a/b", and the second mkdir then makes
// "a/b/c".
io::Result<Unit> create_dir_all_with(const DirBuilder& b, std::path::Path p) {
  // An empty path succeeds without a system call, which ends the climb of a relative path.
  if (p == std::path::Path("")) return Ok();
  io::Result<Unit> made = b.inner_.mkdir(p);
  if (made.is_ok()) return Ok();
  if (made.error().kind() != io::ErrorKind::NotFound) {
    // Someone else may have made it meanwhile.
    if (p.is_dir()) return Ok();
    // The path is taken by something other than a directory, or mkdir failed for another reason;
    // the first error is kept.
    return made;
  }
  Option<std::path::Path> parent = p.parent();
  // NotFound with no parent left to create means the climb has nowhere to go.
  if (parent.is_none()) return Err(io::Error::const_error(io::error::CREATE_WHOLE_TREE_FAILED));
  NOLM_TRY(create_dir_all_with(b, *parent));
  made = b.inner_.mkdir(p);
  // Another thread or process may have made this level after the parent appeared, so an existing
  // directory counts as success here too.
  if (made.is_ok() || p.is_dir()) return Ok();
  return made;
}

io::Result<ReadDir> read_dir(std::path::Path p) {
  sysfs::ReadDir d = NOLM_TRY(sysfs::readdir(p));
  return Ok(ReadDir(::std::move(d)));
}
io::Result<Unit> create_dir(std::path::Path p) {
  return DirBuilder().create(p);
}
io::Result<Unit> create_dir_all(std::path::Path p) {
  return DirBuilder().recursive(true).create(p);
}
io::Result<Unit> remove_file(std::path::Path p) {
  return sysfs::unlink(p);
}
io::Result<Unit> remove_dir(std::path::Path p) {
  return sysfs::rmdir(p);
}
io::Result<Unit> remove_dir_all(std::path::Path p) {
  return sysfs::remove_dir_all(p);
}
io::Result<Unit> rename(std::path::Path from, std::path::Path to) {
  return sysfs::rename(from, to);
}
io::Result<Unit> hard_link(std::path::Path original, std::path::Path link) {
  return sysfs::link(original, link);
}
io::Result<std::path::PathBuf> read_link(std::path::Path p) {
  return sysfs::readlink(p);
}
io::Result<std::path::PathBuf> canonicalize(std::path::Path p) {
  return sysfs::canonicalize(p);
}
io::Result<u64> copy(std::path::Path from, std::path::Path to) {
  return sysfs::copy(from, to);
}

io::Result<::nolm::alloc::vec::Vec<u8>> read(std::path::Path p) {
  File file = NOLM_TRY(File::open(p));
  Option<usize> hint;
  io::Result<Metadata> m = file.metadata();
  // The length is only a hint: if metadata fails, the read goes on without one.
  if (m.is_ok()) hint = static_cast<usize>(m.value().len());
  ::nolm::alloc::vec::Vec<u8> bytes;
  // Reserving fallibly before reading turns a length too large for memory into an error the caller
  // can handle.
  if (hint.is_some() && bytes.try_reserve_exact(*hint).is_err())
    return Err(io::Error::from(io::ErrorKind::OutOfMemory));
  NOLM_TRY(io::default_read_to_end(io::ReadBufRef::of(file.as_inner().as_inner()), bytes, hint,
                                   sys::fd::unix::READ_LIMIT));
  return Ok(::std::move(bytes));
}

io::Result<::nolm::alloc::string::String> read_to_string(std::path::Path p) {
  File file = NOLM_TRY(File::open(p));
  // The callback below captures nothing and receives its state as a void pointer, so the file and
  // the hint travel in this local, which outlives the call.
  struct Op {
    const File* file;
    Option<usize> hint;
  } op{&file, None};
  io::Result<Metadata> m = file.metadata();
  if (m.is_ok()) op.hint = static_cast<usize>(m.value().len());
  ::nolm::alloc::string::String text;
  if (op.hint.is_some() && text.as_mut_vec().try_reserve_exact(*op.hint).is_err())
    return Err(io::Error::from(io::ErrorKind::OutOfMemory));
  NOLM_TRY(io::append_to_string(
      text, io::AppendBytesRef{&op, [](void* d, ::nolm::alloc::vec::Vec<u8>& v) {
                                 Op* o = static_cast<Op*>(d);
                                 return io::default_read_to_end(
                                     io::ReadBufRef::of(o->file->as_inner().as_inner()), v, o->hint,
                                     sys::fd::unix::READ_LIMIT);
                               }}));
  return Ok(::std::move(text));
}

// The old contents are gone once the file is opened, so a failed write leaves it empty or partly
// written.
io::Result<Unit> write(std::path::Path p, Slice<const u8> contents) {
  File file = NOLM_TRY(File::create(p));
  return file.write_all(contents);
}

io::Result<Metadata> metadata(std::path::Path p) {
  sysfs::FileAttr a = NOLM_TRY(sysfs::stat(p));
  return Ok(Metadata(a));
}
io::Result<Metadata> symlink_metadata(std::path::Path p) {
  sysfs::FileAttr a = NOLM_TRY(sysfs::lstat(p));
  return Ok(Metadata(a));
}
io::Result<bool> exists(std::path::Path p) {
  return sysfs::exists(p);
}
io::Result<Unit> set_permissions(std::path::Path p, const Permissions& perm) {
  return sysfs::set_perm(p, perm.as_inner());
}
io::Result<Unit> set_permissions_nofollow(std::path::Path p, const Permissions& perm) {
  return sysfs::set_perm_nofollow(p, perm.as_inner());
}
io::Result<Unit> set_times(std::path::Path p, const FileTimes& times) {
  return sysfs::set_times(p, times.as_inner());
}
io::Result<Unit> set_times_nofollow(std::path::Path p, const FileTimes& times) {
  return sysfs::set_times_nofollow(p, times.as_inner());
}

}  // namespace nolm::std::fs

namespace nolm::std::path {

// False covers every stat failure, including a denied search permission, so it does not prove that
// the path is absent.
bool Path::is_file() const {
  io::Result<sys::fs::unix::FileAttr> a = sys::fs::unix::stat(*this);
  return a.is_ok() && a.value().file_type().is_file();
}
bool Path::is_dir() const {
  io::Result<sys::fs::unix::FileAttr> a = sys::fs::unix::stat(*this);
  return a.is_ok() && a.value().file_type().is_dir();
}
// Uses lstat because stat would follow the link and report its target's type.
bool Path::is_symlink() const {
  io::Result<sys::fs::unix::FileAttr> a = sys::fs::unix::lstat(*this);
  return a.is_ok() && a.value().file_type().is_symlink();
}

}  // namespace nolm::std::path

namespace nolm::core::fmt {

// All three flags are false for other kinds, such as sockets and devices.
Result Debug<std::fs::FileType>::fmt(const std::fs::FileType& t, Formatter& f) {
  return f.debug_struct("FileType")
      .field("is_file", t.is_file())
      .field("is_dir", t.is_dir())
      .field("is_symlink", t.is_symlink())
      .finish_non_exhaustive();
}

Result Debug<std::fs::Permissions>::fmt(const std::fs::Permissions& p, Formatter& f) {
  return f.debug_tuple_field1_finish("Permissions", p.as_inner());
}

Result Debug<std::fs::Metadata>::fmt(const std::fs::Metadata& m, Formatter& f) {
  DebugStruct b = f.debug_struct("Metadata");
  const std::fs::FileType t = m.file_type();
  const std::fs::Permissions perm = m.permissions();
  const u64 len = m.len();
  b.field("file_type", t).field("permissions", perm).field("len", len);
  // A timestamp that cannot be obtained is left out of the output instead of failing the whole
  // format.
  std::io::Result<std::time::SystemTime> modified = m.modified();
  if (modified.is_ok()) b.field("modified", modified.value());
  std::io::Result<std::time::SystemTime> accessed = m.accessed();
  if (accessed.is_ok()) b.field("accessed", accessed.value());
  std::io::Result<std::time::SystemTime> created = m.created();
  if (created.is_ok()) b.field("created", created.value());
  return b.finish_non_exhaustive();
}

Result Debug<std::fs::DirEntry>::fmt(const std::fs::DirEntry& e, Formatter& f) {
  std::path::PathBuf p = e.path();
  return f.debug_tuple_field1_finish("DirEntry", p);
}

// Prints only the listed directory's path; the stream is not advanced, so formatting loses no
// entries.
Result Debug<std::fs::ReadDir>::fmt(const std::fs::ReadDir& d, Formatter& f) {
  return Debug<std::path::Path>::fmt(d.root(), f);
}

}  // namespace nolm::core::fmt
