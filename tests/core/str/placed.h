// Test inputs placed at a chosen distance past an 8-byte boundary, so the
// word-at-a-time paths see every alignment of the start.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace placed {

class Placed {
 public:
  Placed(const std::vector<uint8_t>& bytes, size_t offset) : storage_(bytes.size() + offset + 32) {
    uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
    uintptr_t aligned = (base + 15) & ~uintptr_t(15);
    ptr_ = reinterpret_cast<uint8_t*>(aligned) + offset;
    if (!bytes.empty()) std::memcpy(ptr_, bytes.data(), bytes.size());
    len_ = bytes.size();
  }
  Placed(const Placed&) = delete;

  nolm::Slice<const nolm::u8> slice() const { return nolm::Slice<const nolm::u8>(ptr_, len_); }
  nolm::Slice<nolm::u8> mut_slice() { return nolm::Slice<nolm::u8>(ptr_, len_); }
  // The bytes as text without any check (for inputs known to be valid).
  nolm::Str str() const { return nolm::Str(reinterpret_cast<const char*>(ptr_), len_); }
  const uint8_t* data() const { return ptr_; }

 private:
  std::vector<uint8_t> storage_;
  uint8_t* ptr_;
  size_t len_;
};

}  // namespace placed
