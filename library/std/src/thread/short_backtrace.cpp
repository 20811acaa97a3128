#include "std/src/thread/short_backtrace.h"

extern "C" [[gnu::noinline]] void __nolm_begin_short_backtrace(void (*f)(void* data), void* data) {
  f(data);
  // Keeps the call from becoming a tail call, which would drop this frame.
  asm volatile("" ::: "memory");
}
