// Export control for libnolmstd.so.
//
// The library is built with hidden visibility; a declaration marked NOLM_API
// is part of its binary interface. Programs see the same attribute, which is
// harmless on the importing side.
#pragma once

#define NOLM_API __attribute__((visibility("default")))

// Marks cold, out-of-line failure paths (panics, allocation failure).
#define NOLM_COLD __attribute__((cold, noinline))

#define NOLM_LIKELY(x) __builtin_expect(!!(x), 1)
#define NOLM_UNLIKELY(x) __builtin_expect(!!(x), 0)

// GNU dialects predefine `unix` and `linux` as 1; the library has namespaces
// of those names (`std::sys::pal::unix`), so the legacy macros are dropped.
#ifdef unix
#undef unix
#endif
#ifdef linux
#undef linux
#endif
