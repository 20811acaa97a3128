// Directories of the platform layer: listing, creating and removing.
//
// A `ReadDir` and every `DirEntry` taken from it share one directory stream
// (`InnerReadDir`) through an atomically counted handle; the stream is
// closed when the last of them goes, in whatever order they are dropped.
// A `closedir` failure other than EINTR then panics with "unexpected error
// during closedir: " and the error.
//
// `remove_dir_all` walks the tree through descriptors relative to each
// opened directory, opened with O_NOFOLLOW | O_DIRECTORY: a symbolic link
// (even one swapped in for a directory while the walk runs) fails that open
// and is unlinked itself, so nothing outside the tree is ever reached.
// Entries that vanish during the walk (NotFound) are skipped.
#pragma once

#include <dirent.h>

#include "alloc/src/ffi/c_str.h"
#include "alloc/src/sync.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/ffi/os_str.h"
#include "std/src/io/error.h"
#include "std/src/path.h"
#include "std/src/sys/fs/unix/metadata.h"

namespace nolm::std::sys::fs::unix {

// Owns one `DIR` stream.
class Dir {
 public:
  explicit Dir(::DIR* dirp) : dirp_(dirp) {}
  Dir(Dir&& o) noexcept : dirp_(o.dirp_) { o.dirp_ = nullptr; }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  Dir& operator=(Dir&&) = delete;
  // Panics on a closedir failure other than EINTR.
  NOLM_API ~Dir() noexcept(false);
  ::DIR* get() const { return dirp_; }

 private:
  ::DIR* dirp_;
};

struct InnerReadDir {
  Dir dirp;
  std::path::PathBuf root;
};

class DirEntry;

class ReadDir {
 public:
  explicit ReadDir(::nolm::alloc::sync::Arc<InnerReadDir> inner) : inner_(::std::move(inner)) {}
  // The next entry other than "." and ".."; an error ends the stream.
  NOLM_API Option<io::Result<DirEntry>> next();
  std::path::Path root() const { return inner_->root.as_path(); }

 private:
  ::nolm::alloc::sync::Arc<InnerReadDir> inner_;
  bool end_of_stream_ = false;
};

class DirEntry {
 public:
  DirEntry(::nolm::alloc::sync::Arc<InnerReadDir> dir, ::nolm::alloc::ffi::CString name, u64 ino,
           u8 d_type)
      : dir_(::std::move(dir)), name_(::std::move(name)), ino_(ino), d_type_(d_type) {}

  std::path::PathBuf path() const {
    return dir_->root.as_path().join(std::path::Path(file_name_ref()));
  }
  ffi::OsString file_name() const { return ffi::OsString::from(file_name_ref()); }
  ffi::OsStr file_name_ref() const { return ffi::OsStr::from_bytes(name_.as_bytes()); }
  ::nolm::alloc::ffi::CStr name_cstr() const { return name_.as_c_str(); }
  u64 ino() const { return ino_; }
  u8 d_type() const { return d_type_; }

  // The entry itself (links not followed), relative to the stream's
  // descriptor.
  NOLM_API io::Result<FileAttr> metadata() const;
  // From the entry's type byte; DT_UNKNOWN asks `metadata`.
  NOLM_API io::Result<FileType> file_type() const;

 private:
  ::nolm::alloc::sync::Arc<InnerReadDir> dir_;
  ::nolm::alloc::ffi::CString name_;
  u64 ino_;
  u8 d_type_;
};

// opendir(path): the stream shared by the result and its entries.
NOLM_API io::Result<ReadDir> readdir(std::path::Path path);

struct DirBuilder {
  u32 mode;
  // mkdir(path, mode), no retry.
  NOLM_API io::Result<Unit> mkdir(std::path::Path path) const;
};

NOLM_API io::Result<Unit> remove_dir_all(std::path::Path path);

}  // namespace nolm::std::sys::fs::unix

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::fs::unix::DirEntry);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::fs::unix::ReadDir);

template <>
struct nolm::core::fmt::Debug<nolm::std::sys::fs::unix::DirBuilder> {
  NOLM_API static Result fmt(const nolm::std::sys::fs::unix::DirBuilder& b, Formatter& f);
};
