// The system allocator and the process's out-of-memory path.
//
// The `__rdl_*` functions are the default allocator behind the fixed
// `__nolm_alloc` family (alloc/src/alloc.h). They map requests onto the C
// library: malloc, calloc and realloc when the alignment is at most
// `MIN_ALIGN` and no larger than the size (malloc's blocks are 16-aligned on
// x86-64, but a block smaller than its alignment may sit closer together),
// posix_memalign otherwise.
//
// Out of memory: `handle_alloc_error` -> `__nolm_alloc_error_handler` ->
// `nolm_oom`, which runs the hook in `HOOK` (or the default report) and then
// aborts the process. A hook returning does not resume the program. The
// default report allocates nothing and takes no lock, since the heap has just
// failed.
#pragma once

#include <atomic>

#include "alloc/src/alloc.h"
#include "core/src/api.h"
#include "core/src/primitive.h"

extern "C" {
NOLM_API void* __rdl_alloc(nolm::usize size, nolm::usize align);
NOLM_API void __rdl_dealloc(void* ptr, nolm::usize size, nolm::usize align);
NOLM_API void* __rdl_realloc(void* ptr, nolm::usize old_size, nolm::usize align,
                             nolm::usize new_size);
NOLM_API void* __rdl_alloc_zeroed(nolm::usize size, nolm::usize align);
// The alternative allocation-error handler of the alloc layer: panics with
// the out-of-memory message instead of reporting and aborting. Not used by
// this library's own failure path.
[[noreturn]] NOLM_API void __rdl_alloc_error_handler(nolm::usize size, nolm::usize align);
}

namespace nolm::std::sys::alloc {

// The alignment every malloc block has on this platform.
inline constexpr usize MIN_ALIGN = 16;

// Reallocation for the requests realloc cannot serve: a fresh block from
// posix_memalign, min(old_size, new_size) bytes copied, the old block freed.
// On failure returns null and leaves the old block as it was.
NOLM_API void* realloc_fallback(void* ptr, usize old_size, usize align, usize new_size);

}  // namespace nolm::std::sys::alloc

namespace nolm::std::alloc {

// An allocation-error hook receives the failed request.
using AllocErrorHook = void (*)(Layout layout);

// The installed hook; null means `default_alloc_error_hook`.
extern NOLM_API ::std::atomic<AllocErrorHook> HOOK;
static_assert(sizeof(::std::atomic<AllocErrorHook>) == sizeof(void*));

// Installs `hook` for every later allocation failure (null restores the
// default).
NOLM_API void set_alloc_error_hook(AllocErrorHook hook);

// Writes "memory allocation of <size> bytes failed\n" to descriptor 2.
NOLM_API void default_alloc_error_hook(Layout layout);

// Runs the hook for `layout`, then aborts the process.
[[noreturn]] NOLM_API NOLM_COLD void nolm_oom(Layout layout);

}  // namespace nolm::std::alloc
