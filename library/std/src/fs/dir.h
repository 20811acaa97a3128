// Directories and whole-file operations of `std::fs`.
//
// `read_dir(p)` lists a directory without "." and ".."; the `ReadDir` and
// its `DirEntry`s share the open stream, which closes when the last of
// them is dropped. `DirBuilder` makes one directory or a whole chain
// (`recursive`); `create_dir_all` tolerates other threads or processes
// creating the same directories at the same time. `remove_dir_all` never
// follows a symbolic link: a link is removed, never its target.
#pragma once

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/ffi/os_str.h"
#include "std/src/fs/file.h"
#include "std/src/io/error.h"
#include "std/src/path.h"
#include "std/src/sys/fs/unix/dir.h"

namespace nolm::std::fs {

class DirEntry {
 public:
  explicit DirEntry(sysfs::DirEntry inner) : inner_(::std::move(inner)) {}
  // The listed directory's path joined with the entry's name.
  std::path::PathBuf path() const { return inner_.path(); }
  ffi::OsString file_name() const { return inner_.file_name(); }
  // Unix: the name as a view into the entry, and the inode number.
  ffi::OsStr file_name_ref() const { return inner_.file_name_ref(); }
  u64 ino() const { return inner_.ino(); }
  // The entry itself; a symbolic link is not followed.
  io::Result<Metadata> metadata() const {
    sysfs::FileAttr a = NOLM_TRY(inner_.metadata());
    return Ok(Metadata(a));
  }
  io::Result<FileType> file_type() const {
    sysfs::FileType t = NOLM_TRY(inner_.file_type());
    return Ok(FileType(t));
  }
  const sysfs::DirEntry& as_inner() const { return inner_; }

 private:
  sysfs::DirEntry inner_;
};

class ReadDir {
 public:
  explicit ReadDir(sysfs::ReadDir inner) : inner_(::std::move(inner)) {}
  Option<io::Result<DirEntry>> next() {
    Option<io::Result<sysfs::DirEntry>> e = inner_.next();
    if (e.is_none()) return None;
    if (e->is_err()) return Option<io::Result<DirEntry>>(Err(::std::move(*e).error()));
    return Option<io::Result<DirEntry>>(Ok(DirEntry(::std::move(*e).value())));
  }
  std::path::Path root() const { return inner_.root(); }

  // Range-for support: `for (io::Result<DirEntry>& e : read_dir(p).unwrap())`.
  class iterator {
   public:
    explicit iterator(ReadDir* dir) : dir_(dir) { advance(); }
    io::Result<DirEntry>& operator*() { return *current_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    bool operator!=(const iterator& o) const { return current_.is_some() || o.current_.is_some(); }

   private:
    void advance() {
      if (dir_ == nullptr) return;
      current_ = dir_->next();
    }
    ReadDir* dir_;
    Option<io::Result<DirEntry>> current_;
  };
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(nullptr); }

 private:
  sysfs::ReadDir inner_;
};

// New directories get 0o777 (less the umask) unless `mode` says otherwise.
class DirBuilder {
 public:
  DirBuilder() = default;
  static DirBuilder new_() { return DirBuilder(); }
  DirBuilder& recursive(bool on) {
    recursive_ = on;
    return *this;
  }
  DirBuilder& mode(u32 mode) {
    inner_.mode = mode;
    return *this;
  }
  NOLM_API io::Result<Unit> create(std::path::Path path) const;
  const sysfs::DirBuilder& as_inner() const { return inner_; }

 private:
  friend NOLM_API io::Result<Unit> create_dir_all_with(const DirBuilder& b, std::path::Path path);
  sysfs::DirBuilder inner_{0777};
  bool recursive_ = false;
};

NOLM_API io::Result<ReadDir> read_dir(std::path::Path path);
NOLM_API io::Result<Unit> create_dir(std::path::Path path);
NOLM_API io::Result<Unit> create_dir_all(std::path::Path path);
NOLM_API io::Result<Unit> remove_file(std::path::Path path);
NOLM_API io::Result<Unit> remove_dir(std::path::Path path);
NOLM_API io::Result<Unit> remove_dir_all(std::path::Path path);
NOLM_API io::Result<Unit> rename(std::path::Path from, std::path::Path to);
NOLM_API io::Result<Unit> hard_link(std::path::Path original, std::path::Path link);
NOLM_API io::Result<std::path::PathBuf> read_link(std::path::Path path);
NOLM_API io::Result<std::path::PathBuf> canonicalize(std::path::Path path);
// Copies the contents and permission bits of the regular file `from`
// (links followed) to `to`; the number of bytes copied.
NOLM_API io::Result<u64> copy(std::path::Path from, std::path::Path to);

NOLM_API io::Result<::nolm::alloc::vec::Vec<u8>> read(std::path::Path path);
NOLM_API io::Result<::nolm::alloc::string::String> read_to_string(std::path::Path path);
// Creates or truncates `path` and writes all of `contents`.
NOLM_API io::Result<Unit> write(std::path::Path path, Slice<const u8> contents);
inline io::Result<Unit> write(std::path::Path path, Str contents) {
  return write(path, Slice<const u8>(contents.bytes(), contents.len));
}

NOLM_API io::Result<Metadata> metadata(std::path::Path path);
NOLM_API io::Result<Metadata> symlink_metadata(std::path::Path path);
// Whether `path` exists (links followed); only NotFound counts as no.
NOLM_API io::Result<bool> exists(std::path::Path path);
NOLM_API io::Result<Unit> set_permissions(std::path::Path path, const Permissions& perm);
// As `set_permissions` but a final symbolic link is refused (ELOOP) rather
// than followed.
NOLM_API io::Result<Unit> set_permissions_nofollow(std::path::Path path, const Permissions& perm);
NOLM_API io::Result<Unit> set_times(std::path::Path path, const FileTimes& times);
NOLM_API io::Result<Unit> set_times_nofollow(std::path::Path path, const FileTimes& times);

}  // namespace nolm::std::fs

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::fs::DirEntry);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::fs::ReadDir);

template <>
struct nolm::core::fmt::Debug<nolm::std::fs::DirEntry> {
  NOLM_API static Result fmt(const nolm::std::fs::DirEntry& e, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::fs::ReadDir> {
  NOLM_API static Result fmt(const nolm::std::fs::ReadDir& d, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::fs::DirBuilder> {
  static Result fmt(const nolm::std::fs::DirBuilder& b, Formatter& f) {
    return Debug<nolm::std::sys::fs::unix::DirBuilder>::fmt(b.as_inner(), f);
  }
};
