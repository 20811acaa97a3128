// `BoxedBytes`: an owned, exactly-sized, immutable block of bytes, the
// shrunk-to-fit form of a `Vec<u8>` (pointer, length). The empty one owns
// nothing and points at the dangling address 1. The boxed forms of the
// byte-string types (`BoxedWtf8`, `BoxedOsStr`, `BoxedPath`) are this
// block with their own view.
#pragma once

#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/vec/vec.h"
#include "core/src/mem/relocate.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::alloc::boxed {

class BoxedBytes {
 public:
  BoxedBytes() noexcept : ptr_(reinterpret_cast<u8*>(1)), len_(0) {}
  // Shrinks the vector to its length and takes its block.
  static BoxedBytes from_vec(Vec<u8> v) {
    v.shrink_to_fit();
    usize len = 0, cap = 0;
    u8* p = v.into_raw_parts(&len, &cap);
    if (len == 0) return BoxedBytes();
    return BoxedBytes(p, len);
  }
  static BoxedBytes copy_of(Slice<const u8> bytes) { return from_vec(Vec<u8>::from(bytes)); }

  BoxedBytes(BoxedBytes&& o) noexcept : ptr_(o.ptr_), len_(o.len_) { o.forget(); }
  BoxedBytes& operator=(BoxedBytes&& o) noexcept {
    if (this != &o) {
      release();
      ptr_ = o.ptr_;
      len_ = o.len_;
      o.forget();
    }
    return *this;
  }
  BoxedBytes(const BoxedBytes& o) : BoxedBytes(copy_of(o.as_slice())) {}
  BoxedBytes& operator=(const BoxedBytes& o) {
    if (this != &o) *this = BoxedBytes(o);
    return *this;
  }
  ~BoxedBytes() { release(); }

  Slice<const u8> as_slice() const { return Slice<const u8>(ptr_, len_); }
  usize len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  // Back to a vector whose capacity is the length.
  Vec<u8> into_vec() && {
    if (len_ == 0) return Vec<u8>();
    u8* p = ptr_;
    usize n = len_;
    forget();
    return Vec<u8>::from_raw_parts(p, n, n);
  }

 private:
  BoxedBytes(u8* ptr, usize len) : ptr_(ptr), len_(len) {}
  void forget() {
    ptr_ = reinterpret_cast<u8*>(1);
    len_ = 0;
  }
  void release() {
    if (len_ != 0) __nolm_dealloc(ptr_, len_, 1);
  }

  u8* ptr_;
  usize len_;
};
static_assert(sizeof(BoxedBytes) == 16);

}  // namespace nolm::alloc::boxed

// One owned block (pointer, length): relocates as bytes.
NOLM_TRIVIALLY_RELOCATABLE(nolm::alloc::boxed::BoxedBytes);
