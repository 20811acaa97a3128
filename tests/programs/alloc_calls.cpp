// Fixture: which allocator calls the growable buffers and C strings make.
//
// The program defines its own `__nolm_alloc` family, which the library's
// calls resolve to (an executable's definitions come first in symbol
// lookup). Each counts the call and forwards to the system allocator
// (`__rdl_*`); the deallocation hook also records the block's first two
// bytes as they were when it was freed.
//
//   alloc_calls layout-limit      one line per request near the largest
//                                 block: the result of the try form and the
//                                 number of allocator calls it made
//   alloc_calls c-string-release  the bytes of a C string's block at the
//                                 moment it is freed
#include <stdio.h>
#include <string.h>

#include <utility>

#include "alloc/src/ffi/c_str.h"
#include "alloc/src/raw_vec/raw_vec.h"
#include "std/src/alloc.h"

namespace {
int alloc_calls = 0;
int dealloc_calls = 0;
unsigned char freed_bytes[2];
size_t freed_size = 0;
}  // namespace

extern "C" void* __nolm_alloc(size_t size, size_t align) {
  ++alloc_calls;
  return __rdl_alloc(size, align);
}
extern "C" void* __nolm_alloc_zeroed(size_t size, size_t align) {
  ++alloc_calls;
  return __rdl_alloc_zeroed(size, align);
}
extern "C" void* __nolm_realloc(void* ptr, size_t old_size, size_t align, size_t new_size) {
  ++alloc_calls;
  return __rdl_realloc(ptr, old_size, align, new_size);
}
extern "C" void __nolm_dealloc(void* ptr, size_t size, size_t align) {
  ++dealloc_calls;
  freed_size = size;
  memcpy(freed_bytes, ptr, size < 2 ? size : 2);
  __rdl_dealloc(ptr, size, align);
}

namespace {

using nolm::alloc::raw_vec::AllocInit;
using nolm::alloc::raw_vec::RawVecInner;

// Grows an empty vector of (size, align) elements to exactly `cap` and
// prints what happened. With `with_block`, the vector first owns a block of
// one element, so the request goes to realloc.
void try_exact(size_t cap, size_t size, size_t align, bool with_block) {
  RawVecInner v = RawVecInner::new_in(align);
  if (with_block) v = RawVecInner::with_capacity_in(1, AllocInit::Uninitialized, align, size);
  int before = alloc_calls;
  auto r = v.grow_exact(0, cap, align, size);
  int calls = alloc_calls - before;
  printf("cap %zu size %zu align %zu%s: ", cap, size, align, with_block ? " realloc" : "");
  if (r.is_ok()) {
    printf("ok");
  } else if (r.error().is_capacity_overflow()) {
    printf("CapacityOverflow");
  } else {
    printf("AllocError(%zu, %zu)", r.error().layout().size, r.error().layout().align);
  }
  printf(", calls %d, capacity %zu\n", calls, v.raw_capacity());
  v.deallocate(align, size);
}

void layout_limit() {
  const size_t top = size_t(1) << 63;
  // At the limit (2^63 - align bytes) the allocator is asked and refuses;
  // one element more is refused before any call.
  try_exact(top - 1, 1, 1, false);
  try_exact(top, 1, 1, false);
  try_exact((top - 8) / 8, 8, 8, false);
  try_exact((top - 8) / 8 + 1, 8, 8, false);
  try_exact((top - 16) / 16 + 1, 16, 16, false);
  try_exact(top / 4, 16, 16, false);  // the multiplication overflows
  try_exact((top - 8) / 8 + 1, 8, 8, true);
  try_exact((top - 8) / 8, 8, 8, true);
}

void c_string_release() {
  {
    auto r = nolm::alloc::ffi::CString::new_(nolm::Str("hello"));
    if (r.is_err()) return;
    nolm::alloc::ffi::CString s = std::move(r).value();
    dealloc_calls = 0;
  }
  printf("deallocs %d, size %zu, bytes %02x %02x\n", dealloc_calls, freed_size, freed_bytes[0],
         freed_bytes[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "layout-limit") == 0) {
    layout_limit();
  } else if (argc == 2 && strcmp(argv[1], "c-string-release") == 0) {
    c_string_release();
  } else {
    fprintf(stderr, "usage: alloc_calls layout-limit|c-string-release\n");
    return 2;
  }
  return 0;
}
