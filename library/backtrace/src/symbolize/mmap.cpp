/*
 * Maps a whole file into memory and ties the mapping to a single owner, where a null pointer marks
 * an owner with nothing to unmap, the state a move leaves behind.
 */
#include "backtrace/src/symbolize/mmap.h"

#include <sys/mman.h>

#include <cstdint>

#include "std/src/ffi/os_str.h"
#include "std/src/fs/file.h"
#include "std/src/path.h"

namespace nolm::std::backtrace_engine::symbolize {

Mmap& Mmap::operator=(Mmap&& o) noexcept {
  if (this != &o) {
    // The old mapping is released before its pointer is overwritten, or it would leak. The
    // self-check keeps a self-move from unmapping memory still in use.
    if (ptr_ != nullptr) ::munmap(ptr_, len_);
    ptr_ = o.ptr_;
    len_ = o.len_;
    o.ptr_ = nullptr;
    o.len_ = 0;
  }
  return *this;
}

Mmap::~Mmap() {
  if (ptr_ != nullptr) ::munmap(ptr_, len_);
}

Option<Mmap> mmap(Slice<const u8> path) {
  io::Result<fs::File> file = fs::File::open(path::Path(ffi::OsStr::from_bytes(path)));
  if (file.is_err()) return None;
  io::Result<fs::Metadata> meta = file.value().metadata();
  if (meta.is_err()) return None;
  const u64 size = meta.value().len();
  if (size == 0 || size > static_cast<u64>(SIZE_MAX / 2)) return None;
  void* p = ::mmap(nullptr, static_cast<usize>(size), PROT_READ, MAP_PRIVATE,
                   file.value().as_raw_fd(), 0);
  if (p == MAP_FAILED) return None;
  // The mapping outlives the descriptor, which closes with `file`.
  return Mmap(p, static_cast<usize>(size));
}

}  // namespace nolm::std::backtrace_engine::symbolize
