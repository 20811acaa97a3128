/*
 * Serves every heap request of the library through the C library and ends the process when one
 * fails. The __nolm_* entry points only forward to their __rdl_* counterparts, which pick malloc,
 * calloc or realloc when malloc_serves allows it and posix_memalign otherwise. Blocks from either
 * source go back through free, so a block's origin is not recorded. A failed allocation returns
 * null here; the error handler then leads to nolm_oom, which runs the hook held in HOOK or the
 * default report and aborts.
 */
#include "std/src/alloc.h"

#include <stdlib.h>
#include <string.h>

#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "core/src/fmt/num.h"
#include "lang/format_args.h"
#include "std/src/process.h"
#include "std/src/sys/stdio/panic_output.h"

// ---------------------------------------------------------------------------
// The system allocator.

namespace {

using nolm::usize;
using nolm::std::sys::alloc::MIN_ALIGN;

// malloc's own alignment suffices when it is at least `align` and the block
// is no smaller than `align` (blocks smaller than 16 bytes are only
// guaranteed the alignment of the largest type that fits in them).
bool malloc_serves(usize size, usize align) {
  // For example, 24 bytes at alignment 8 pass, while 8 bytes at alignment 16 fail the second test
  // and go to posix_memalign.
  return align <= MIN_ALIGN && align <= size;
}

void* aligned_malloc(usize size, usize align) {
  // posix_memalign wants a multiple of sizeof(void*).
  usize a = align < sizeof(void*) ? sizeof(void*) : align;
  void* p = nullptr;
  // posix_memalign reports failure through its return value, not through p, so the result is
  // turned into null here.
  if (::posix_memalign(&p, a, size) != 0) return nullptr;
  return p;
}

}  // namespace

extern "C" {

void* __rdl_alloc(usize size, usize align) {
  if (malloc_serves(size, align)) return ::malloc(size);
  return aligned_malloc(size, align);
}

void* __rdl_alloc_zeroed(usize size, usize align) {
  if (malloc_serves(size, align)) return ::calloc(size, 1);
  void* p = aligned_malloc(size, align);
  // posix_memalign leaves the contents undefined, unlike calloc, so the block is cleared by hand
  // once it is known to exist.
  if (p != nullptr) ::memset(p, 0, size);
  return p;
}

void __rdl_dealloc(void* ptr, usize, usize) {
  ::free(ptr);
}

void* __rdl_realloc(void* ptr, usize old_size, usize align, usize new_size) {
  // Only the new size decides: growing 8 bytes to 32 at alignment 16 uses realloc even though the
  // old block came from posix_memalign. On failure both paths return null and the old block stays
  // valid.
  if (malloc_serves(new_size, align)) return ::realloc(ptr, new_size);
  return nolm::std::sys::alloc::realloc_fallback(ptr, old_size, align, new_size);
}

void* __nolm_alloc(usize size, usize align) {
  return __rdl_alloc(size, align);
}
void __nolm_dealloc(void* ptr, usize size, usize align) {
  __rdl_dealloc(ptr, size, align);
}
void* __nolm_realloc(void* ptr, usize old_size, usize align, usize new_size) {
  return __rdl_realloc(ptr, old_size, align, new_size);
}
void* __nolm_alloc_zeroed(usize size, usize align) {
  return __rdl_alloc_zeroed(size, align);
}

void __nolm_no_alloc_shim_is_unstable_v2() {}

bool __nolm_alloc_error_handler_should_panic_v2() {
  // This constant steers both error reports below away from the unwinding panic.
  return false;
}

void __nolm_alloc_error_handler(usize size, usize align) {
  nolm::std::alloc::nolm_oom(nolm::Layout{size, align});
}

void __rdl_alloc_error_handler(usize size, usize align) {
  using namespace nolm;
  static constexpr Location loc{"library/alloc/src/alloc", __LINE__, 1};
  if (__nolm_alloc_error_handler_should_panic_v2()) {
    core::panicking::panic_fmt(NOLM_FORMAT_ARGS("memory allocation of {} bytes failed", size), loc);
  }
  core::panicking::panic_nounwind_fmt(
      NOLM_FORMAT_ARGS("memory allocation of {} bytes failed", size), false, loc);
}

}  // extern "C"

namespace nolm::std::sys::alloc {

void* realloc_fallback(void* ptr, usize old_size, usize align, usize new_size) {
  void* fresh = aligned_malloc(new_size, align);
  if (fresh == nullptr) return nullptr;
  ::memcpy(fresh, ptr, old_size < new_size ? old_size : new_size);
  ::free(ptr);
  return fresh;
}

}  // namespace nolm::std::sys::alloc

// ---------------------------------------------------------------------------
// The out-of-memory path.

namespace nolm::std::alloc {

::std::atomic<AllocErrorHook> HOOK{nullptr};

void set_alloc_error_hook(AllocErrorHook hook) {
  // The release store pairs with the acquire load in nolm_oom, so a thread that sees the hook also
  // sees what was written before it was installed.
  HOOK.store(hook, ::std::memory_order_release);
}

void default_alloc_error_hook(Layout layout) {
  if (__nolm_alloc_error_handler_should_panic_v2()) {
    static constexpr Location loc{"library/std/src/alloc", __LINE__, 1};
    core::panicking::panic_fmt(
        NOLM_FORMAT_ARGS("memory allocation of {} bytes failed", layout.size), loc);
  }

  // The whole line is assembled on the stack and written at once: the heap
  // has just failed, so nothing here may allocate or lock.
  static constexpr char kHead[] = "memory allocation of ";
  static constexpr char kTail[] = " bytes failed\n";
  char line[sizeof(kHead) - 1 + 20 + sizeof(kTail) - 1];  // 20: digits of usize max
  usize len = sizeof(kHead) - 1;
  ::memcpy(line, kHead, len);

  char digits[20];
  usize n = 0;
  usize v = layout.size;
  // Digits come out lowest first, so 1024 is stored as 4, 2, 0, 1 and copied back in reverse. The
  // do loop makes a size of 0 print one digit.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) line[len++] = digits[--n];

  ::memcpy(line + len, kTail, sizeof(kTail) - 1);
  len += sizeof(kTail) - 1;
  sys::stdio::write_all_stderr(Str(line, len));
}

void nolm_oom(Layout layout) {
  AllocErrorHook hook = HOOK.load(::std::memory_order_acquire);
  if (hook != nullptr) {
    hook(layout);
  } else {
    default_alloc_error_hook(layout);
  }
  // Reached after a hook that returns as well, which keeps the noreturn promise.
  process::abort();
}

}  // namespace nolm::std::alloc
