// The global allocator entry points and the allocation-failure path.
//
// All heap memory of the library and of programs goes through the four
// fixed symbols below; they lead to the system allocator (the C library's
// malloc family, posix_memalign for large alignments). A layout is a size
// and a power-of-two alignment.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

extern "C" {
NOLM_API void* __nolm_alloc(nolm::usize size, nolm::usize align);
NOLM_API void __nolm_dealloc(void* ptr, nolm::usize size, nolm::usize align);
NOLM_API void* __nolm_realloc(void* ptr, nolm::usize old_size, nolm::usize align,
                              nolm::usize new_size);
NOLM_API void* __nolm_alloc_zeroed(nolm::usize size, nolm::usize align);
// Called by generated code before it allocates; does nothing.
NOLM_API void __nolm_no_alloc_shim_is_unstable_v2();
// False: allocation failure aborts instead of panicking.
NOLM_API bool __nolm_alloc_error_handler_should_panic_v2();
[[noreturn]] NOLM_API void __nolm_alloc_error_handler(nolm::usize size, nolm::usize align);
}

namespace nolm::alloc::alloc {

struct Layout {
  usize size;
  usize align;
  friend constexpr bool operator==(Layout a, Layout b) {
    return a.size == b.size && a.align == b.align;
  }
};

// Reports the failed request and ends the process (never returns).
[[noreturn]] NOLM_API NOLM_COLD void handle_alloc_error(Layout layout);

namespace handle_alloc_error_ {
// The compile-time evaluation form: panics "allocation failed".
[[noreturn]] NOLM_API NOLM_COLD void ct_error(Layout layout);
}  // namespace handle_alloc_error_

}  // namespace nolm::alloc::alloc

namespace nolm {
using alloc::alloc::Layout;
}
