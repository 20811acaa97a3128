// A read-only, private mapping of a whole file, unmapped when dropped.
#pragma once

#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::std::backtrace_engine::symbolize {

class Mmap {
 public:
  Mmap() = default;
  Mmap(Mmap&& o) noexcept : ptr_(o.ptr_), len_(o.len_) {
    o.ptr_ = nullptr;
    o.len_ = 0;
  }
  Mmap& operator=(Mmap&& o) noexcept;
  Mmap(const Mmap&) = delete;
  Mmap& operator=(const Mmap&) = delete;
  ~Mmap();

  Slice<const u8> bytes() const { return Slice<const u8>(static_cast<const u8*>(ptr_), len_); }

 private:
  friend Option<Mmap> mmap(Slice<const u8> path);
  Mmap(void* ptr, usize len) : ptr_(ptr), len_(len) {}
  void* ptr_ = nullptr;
  usize len_ = 0;
};

// Maps the file at `path`: opened read-only, sized from its metadata,
// mapped whole, the descriptor closed again. None on any failure (an empty file
// included: there is nothing to parse).
Option<Mmap> mmap(Slice<const u8> path);

}  // namespace nolm::std::backtrace_engine::symbolize
