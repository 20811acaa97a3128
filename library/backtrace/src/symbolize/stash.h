// Memory that must live as long as a mapping: decompressed sections and
// further mapped files (debug files, supplementary files, packages).
// Handed-out buffers never move (each is a block of its own).
#pragma once

#include <utility>

#include "alloc/src/vec/vec.h"
#include "backtrace/src/symbolize/mmap.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::std::backtrace_engine::symbolize {

class Stash {
 public:
  // A zero-filled buffer of `size` bytes owned by the stash.
  Slice<u8> allocate(usize size) {
    ::nolm::alloc::vec::Vec<u8> buf = ::nolm::alloc::vec::Vec<u8>::with_capacity(size);
    __builtin_memset(buf.data(), 0, size);
    buf.set_len(size);
    Slice<u8> out(buf.data(), size);
    buffers_.push(::std::move(buf));
    return out;
  }
  // Keeps `map` alive with the stash; returns its bytes.
  Slice<const u8> cache_mmap(Mmap map) {
    Slice<const u8> out = map.bytes();
    mmaps_.push(::std::move(map));
    return out;
  }

 private:
  ::nolm::alloc::vec::Vec<::nolm::alloc::vec::Vec<u8>> buffers_;
  ::nolm::alloc::vec::Vec<Mmap> mmaps_;
};

}  // namespace nolm::std::backtrace_engine::symbolize
