#include "backtrace/src/symbolize/mmap.h"

#include <sys/mman.h>

#include "backtrace/src/os_stand_in.h"

namespace nolm::std::backtrace_engine::symbolize {

Mmap& Mmap::operator=(Mmap&& o) noexcept {
  if (this != &o) {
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
  Option<sys::fd::unix::FileDesc> fd = os_stand_in::open_read_only(path);
  if (fd.is_none()) return None;
  Option<u64> size = os_stand_in::file_size(*fd);
  if (size.is_none() || *size == 0 || *size > static_cast<u64>(SIZE_MAX / 2)) return None;
  void* p = ::mmap(nullptr, static_cast<usize>(*size), PROT_READ, MAP_PRIVATE, fd->as_raw_fd(), 0);
  if (p == MAP_FAILED) return None;
  return Mmap(p, static_cast<usize>(*size));
}

}  // namespace nolm::std::backtrace_engine::symbolize
