// `std::fs::File` and what describes one: `OpenOptions`, `Metadata`,
// `FileType`, `Permissions`, `FileTimes`, `TryLockError`.
//
// A `File` owns one descriptor, opened close-on-exec, and is a `Read`,
// `Write` and `Seek` stream (so `BufReader<File>`, `BufWriter<File>` and the
// provided operations work on it). Every operation is one system call on
// the descriptor (see the platform layer, sys/fs/unix/file.h); `read_to_end`
// and `read_to_string` size their buffer once from the file's size minus
// its position. The Unix-only parts (positional I/O, modes, custom flags,
// descriptor conversions) are members here and are listed in
// os/unix/fs.h.
//
//   File::open(p)        read only
//   File::create(p)      write, create, truncate
//   File::create_new(p)  read and write, must not exist yet
#pragma once

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/io/borrowed_cursor.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
#include "std/src/path.h"
#include "std/src/sys/fs/unix/file.h"
#include "std/src/sys/fs/unix/metadata.h"
#include "std/src/time.h"

namespace nolm::std::fs {

namespace sysfs = sys::fs::unix;

// Declared ahead because `OpenOptions::open` names it in its return type, while the inline
// factories of `File` need `OpenOptions` complete. That forces this order and keeps the body of
// `open` out of the class.
class File;

// The platform's file type behind a value that compares by kind. A fifo, socket or device is
// neither file, directory nor symlink, so `!is_dir()` does not imply `is_file()`.
class FileType {
 public:
  explicit FileType(sysfs::FileType t) : inner_(t) {}
  bool is_file() const { return inner_.is_file(); }
  bool is_dir() const { return inner_.is_dir(); }
  bool is_symlink() const { return inner_.is_symlink(); }
  // Unix: the other four kinds.
  bool is_fifo() const { return inner_.is_fifo(); }
  bool is_socket() const { return inner_.is_socket(); }
  bool is_char_device() const { return inner_.is_char_device(); }
  bool is_block_device() const { return inner_.is_block_device(); }
  const sysfs::FileType& as_inner() const { return inner_; }
  friend bool operator==(FileType a, FileType b) { return a.inner_ == b.inner_; }

 private:
  sysfs::FileType inner_;
};

// Permission bits held in memory. Changing them touches no file until the value is passed to
// something like `File::set_permissions`.
class Permissions {
 public:
  explicit Permissions(sysfs::FilePermissions p) : inner_(p) {}
  // Unix: permissions with exactly these bits (0o7777 of them kept).
  static Permissions from_mode(u32 mode) { return Permissions(sysfs::FilePermissions(mode)); }
  u32 mode() const { return inner_.mode(); }
  // Replaces the whole value instead of merging: 0o644 followed by `set_mode(0o600)` leaves 0o600,
  // and the effect of an earlier `set_readonly` is lost.
  void set_mode(u32 mode) { inner_ = sysfs::FilePermissions(mode); }
  bool readonly() const { return inner_.readonly(); }
  void set_readonly(bool readonly) { inner_.set_readonly(readonly); }
  const sysfs::FilePermissions& as_inner() const { return inner_; }
  friend bool operator==(Permissions a, Permissions b) { return a.inner_ == b.inner_; }

 private:
  sysfs::FilePermissions inner_;
};

// A snapshot: the attributes are stored by value, so later changes to the file do not show here.
// Ask for new metadata to see them.
class Metadata {
 public:
  explicit Metadata(sysfs::FileAttr attr) : inner_(attr) {}

  FileType file_type() const { return FileType(inner_.file_type()); }
  // The three shortcuts go through `file_type()`, so they cannot disagree with it.
  bool is_file() const { return file_type().is_file(); }
  bool is_dir() const { return file_type().is_dir(); }
  bool is_symlink() const { return file_type().is_symlink(); }
  u64 len() const { return inner_.size(); }
  Permissions permissions() const { return Permissions(inner_.perm()); }
  io::Result<time::SystemTime> modified() const { return inner_.modified(); }
  io::Result<time::SystemTime> accessed() const { return inner_.accessed(); }
  io::Result<time::SystemTime> created() const { return inner_.created(); }

  // Unix: the raw fields.
  u64 dev() const { return inner_.as_inner().st_dev; }
  u64 ino() const { return inner_.as_inner().st_ino; }
  // `st_mode` carries the file type above the permission bits: a regular file with permissions
  // 0o644 reads 0o100644. Mask with 0o7777 before comparing with a `Permissions` mode.
  u32 mode() const { return inner_.as_inner().st_mode; }
  u64 nlink() const { return inner_.as_inner().st_nlink; }
  u32 uid() const { return inner_.as_inner().st_uid; }
  u32 gid() const { return inner_.as_inner().st_gid; }
  u64 rdev() const { return inner_.as_inner().st_rdev; }
  // `st_blksize` and `st_blocks` are signed in the C struct, hence the explicit casts.
  u64 blksize() const { return static_cast<u64>(inner_.as_inner().st_blksize); }
  // On Linux this counts units of 512 bytes, not of `blksize()`: 4096 allocated bytes give 8. A
  // sparse file can therefore occupy far less than `len()`.
  u64 blocks() const { return static_cast<u64>(inner_.as_inner().st_blocks); }
  // Signed, since times before 1970 are negative. The nanoseconds still count forward from the
  // second: half a second before the epoch is -1 here and 500000000 in `mtime_nsec`.
  i64 mtime() const { return inner_.as_inner().st_mtim.tv_sec; }
  i64 mtime_nsec() const { return inner_.as_inner().st_mtim.tv_nsec; }
  i64 atime() const { return inner_.as_inner().st_atim.tv_sec; }
  i64 atime_nsec() const { return inner_.as_inner().st_atim.tv_nsec; }
  // The last change of the inode (mode, owner, links, contents), not the creation time; that is
  // `created()`.
  i64 ctime() const { return inner_.as_inner().st_ctim.tv_sec; }
  i64 ctime_nsec() const { return inner_.as_inner().st_ctim.tv_nsec; }

  const sysfs::FileAttr& as_inner() const { return inner_; }

 private:
  sysfs::FileAttr inner_;
};

class FileTimes {
 public:
  FileTimes() = default;
  FileTimes& set_accessed(time::SystemTime t) {
    inner_.accessed = t;
    return *this;
  }
  FileTimes& set_modified(time::SystemTime t) {
    inner_.modified = t;
    return *this;
  }
  const sysfs::FileTimes& as_inner() const { return inner_; }

 private:
  sysfs::FileTimes inner_;
};

using sysfs::TryLockError;

// A builder: the setters only record values, and nothing reaches the system before `open`. As
// `open` is const, one set of options can open several paths. The setters return a reference to
// the object itself, so a reference kept from a chain on a temporary dangles once the statement
// ends.
class OpenOptions {
 public:
  OpenOptions() = default;
  static OpenOptions new_() { return OpenOptions(); }

  OpenOptions& read(bool on) { return set(inner_.read, on); }
  OpenOptions& write(bool on) { return set(inner_.write, on); }
  OpenOptions& append(bool on) { return set(inner_.append, on); }
  OpenOptions& truncate(bool on) { return set(inner_.truncate, on); }
  OpenOptions& create(bool on) { return set(inner_.create, on); }
  OpenOptions& create_new(bool on) { return set(inner_.create_new, on); }
  // Unix: the mode of a created file (before the umask), and extra `open`
  // flags (which cannot change the access mode or close-on-exec).
  OpenOptions& mode(u32 mode) {
    inner_.mode = mode;
    return *this;
  }
  OpenOptions& custom_flags(i32 flags) {
    inner_.custom_flags = flags;
    return *this;
  }

  NOLM_API io::Result<File> open(std::path::Path path) const;
  const sysfs::OpenOptions& as_inner() const { return inner_; }

 private:
  // Shared body of the bool setters. The last call for a field wins: `read(true).read(false)`
  // leaves it off.
  OpenOptions& set(bool& field, bool on) {
    field = on;
    return *this;
  }
  sysfs::OpenOptions inner_;
};

// The methods are const because reading, writing and seeking change kernel state, not this object.
// Plain transfers go through `fd()` to the descriptor, while operations on the file as a whole go
// to `inner_`. Methods declared here hide any of the same name in the stream bases, which receive
// `File` as their template argument.
class File : public io::Read<File>, public io::Write<File>, public io::Seek<File> {
 public:
  explicit File(sysfs::File inner) : inner_(::std::move(inner)) {}

  static io::Result<File> open(std::path::Path p) { return OpenOptions().read(true).open(p); }
  // An existing file loses its contents when the open succeeds, before anything is written.
  static io::Result<File> create(std::path::Path p) {
    return OpenOptions().write(true).create(true).truncate(true).open(p);
  }
  // Sets neither `create` nor `truncate`: `create_new` alone asks for the creation, and there are
  // no old contents to cut.
  static io::Result<File> create_new(std::path::Path p) {
    return OpenOptions().read(true).write(true).create_new(true).open(p);
  }
  static OpenOptions options() { return OpenOptions(); }

  io::Result<Unit> sync_all() const { return inner_.fsync(); }
  // May leave out metadata that is not needed to read the data back, such as the modification
  // time; `sync_all` includes it.
  io::Result<Unit> sync_data() const { return inner_.datasync(); }
  // A size above 2^63 - 1 is InvalidInput without a system call.
  io::Result<Unit> set_len(u64 size) const { return inner_.truncate(size); }
  NOLM_API io::Result<Metadata> metadata() const;
  io::Result<Unit> set_permissions(const Permissions& perm) const {
    return inner_.set_permissions(perm.as_inner());
  }
  io::Result<Unit> set_times(const FileTimes& times) const {
    return inner_.set_times(times.as_inner());
  }
  // The temporary `FileTimes` lives until the full expression ends, so the reference returned by
  // its setter is still valid inside `set_times`. Its accessed entry stays at the default.
  io::Result<Unit> set_modified(time::SystemTime t) const {
    return set_times(FileTimes().set_modified(t));
  }

  io::Result<Unit> lock() const { return inner_.lock(); }
  io::Result<Unit> lock_shared() const { return inner_.lock_shared(); }
  // The try forms fail with `TryLockError`, not `io::Error`, so callers handle them apart from the
  // blocking forms.
  Result<Unit, TryLockError> try_lock() const { return inner_.try_lock(); }
  Result<Unit, TryLockError> try_lock_shared() const { return inner_.try_lock_shared(); }
  io::Result<Unit> unlock() const { return inner_.unlock(); }

  // A second owner of the same open file (shared position and locks).
  NOLM_API io::Result<File> try_clone() const;

  // Reading and writing (usable through a shared reference too).
  io::Result<usize> read(Slice<u8> buf) const { return fd().read(buf); }
  // The result carries no count; compare `cursor.filled` before and after. Growth from 100 to 140
  // means 40 bytes, and no growth on success with room left means end of file.
  io::Result<Unit> read_buf(io::BorrowedCursor& cursor) const { return fd().read_buf(cursor); }
  io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs) const {
    return fd().read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  // Goes to `inner_` rather than `fd()`, because the size hint concerns the file: 10000 bytes at
  // position 4000 leave 6000 to reserve.
  io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf) const {
    return inner_.read_to_end(buf);
  }
  io::Result<usize> read_to_string(::nolm::alloc::string::String& text) const {
    return inner_.read_to_string(text);
  }
  // The count may be smaller than `buf.len`; the caller must then write the rest.
  io::Result<usize> write(Slice<const u8> buf) const { return fd().write(buf); }
  io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const {
    return fd().write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  // Nothing is buffered in this object, so there is nothing to push out. Reaching the disk is the
  // job of `sync_all` or `sync_data`.
  io::Result<Unit> flush() const { return Ok(); }

  io::Result<u64> seek(io::SeekFrom pos) const { return inner_.seek(pos); }
  io::Result<u64> stream_position() const { return inner_.tell(); }
  // The size; for special files that report 0, the end found by seeking
  // (the position is put back).
  NOLM_API io::Result<u64> stream_len() const;

  // Unix: positional I/O, leaving the position alone.
  io::Result<usize> read_at(Slice<u8> buf, u64 offset) const { return fd().read_at(buf, offset); }
  io::Result<Unit> read_buf_at(io::BorrowedCursor& c, u64 offset) const {
    return fd().read_buf_at(c, offset);
  }
  io::Result<usize> read_vectored_at(Slice<io::IoSliceMut> bufs, u64 offset) const {
    return fd().read_vectored_at(bufs, offset);
  }
  // On Linux, a file opened for append gets the data at its end whatever `offset` says.
  io::Result<usize> write_at(Slice<const u8> buf, u64 offset) const {
    return fd().write_at(buf, offset);
  }
  io::Result<usize> write_vectored_at(Slice<const io::IoSlice> bufs, u64 offset) const {
    return fd().write_vectored_at(bufs, offset);
  }

  // Descriptor conversions.
  os::fd::RawFd as_raw_fd() const { return fd().as_raw_fd(); }
  // Borrowed: the result must not be used after this `File` has closed the descriptor.
  os::fd::BorrowedFd as_fd() const { return fd().as_fd(); }
  // Unwraps file, then descriptor, then number. Ownership leaves with the number, so the caller
  // must close it.
  os::fd::RawFd into_raw_fd() && { return ::std::move(inner_).into_inner().into_raw_fd(); }
  // The second `into_inner` peels the `FileDesc` down to its `OwnedFd`, so the descriptor keeps an
  // owner throughout.
  os::fd::OwnedFd into_fd() && { return ::std::move(inner_).into_inner().into_inner(); }
  // Takes ownership: `raw` must be open and have no other owner, or it would be closed twice.
  static File from_raw_fd(os::fd::RawFd raw) {
    return File(sysfs::File(sysfs::FileDesc::from_raw_fd(raw)));
  }
  static File from(os::fd::OwnedFd owned) {
    return File(sysfs::File(sysfs::FileDesc(::std::move(owned))));
  }
  const sysfs::File& as_inner() const { return inner_; }
  sysfs::File into_inner() && { return ::std::move(inner_); }

 private:
  const sysfs::FileDesc& fd() const { return inner_.as_inner(); }
  sysfs::File inner_;
};
// Just the descriptor number: the stream bases must stay empty, and a new field or a virtual
// method would break this.
static_assert(sizeof(File) == 4);

}  // namespace nolm::std::fs

// Lets containers move a `File` by copying its bytes. This holds while the object keeps no pointer
// into itself.
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::fs::File);

template <>
struct nolm::core::fmt::Debug<nolm::std::fs::File> {
  static Result fmt(const nolm::std::fs::File& file, Formatter& f) {
    return Debug<nolm::std::sys::fs::unix::File>::fmt(file.as_inner(), f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::fs::OpenOptions> {
  static Result fmt(const nolm::std::fs::OpenOptions& o, Formatter& f) {
    return Debug<nolm::std::sys::fs::unix::OpenOptions>::fmt(o.as_inner(), f);
  }
};
// For this type, `Permissions` and `Metadata` only the declaration is here; `File` and
// `OpenOptions` above forward inline to their platform counterparts.
template <>
struct nolm::core::fmt::Debug<nolm::std::fs::FileType> {
  NOLM_API static Result fmt(const nolm::std::fs::FileType& t, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::fs::Permissions> {
  NOLM_API static Result fmt(const nolm::std::fs::Permissions& p, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::fs::Metadata> {
  NOLM_API static Result fmt(const nolm::std::fs::Metadata& m, Formatter& f);
};
