// Fixture: which C-library function serves each allocator request.
//
// The program defines its own posix_memalign, which the library's calls
// resolve to (an executable's definitions come first in symbol lookup). It
// counts the calls and forwards to the C library's own (or to whatever
// comes next in symbol lookup, such as a sanitizer's allocator). For each request of a fixed table
// the program prints one line: the operation, size, alignment and "memalign" or "malloc" by whether
// posix_memalign was called, plus whether the result is aligned.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "alloc/src/alloc.h"

namespace {
int memalign_calls = 0;
}

extern "C" int posix_memalign(void** out, size_t align, size_t size) {
  ++memalign_calls;
  using Real = int (*)(void**, size_t, size_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_memalign"));
  return real(out, align, size);
}

namespace {

void report(const char* op, size_t size, size_t align, int calls_before, void* p) {
  bool aligned = p != nullptr && reinterpret_cast<size_t>(p) % align == 0;
  printf("%s %zu %zu %s %s\n", op, size, align,
         memalign_calls > calls_before ? "memalign" : "malloc", aligned ? "aligned" : "misaligned");
}

}  // namespace

int main() {
  struct Request {
    size_t size, align;
  };
  const Request requests[] = {{4, 8}, {16, 16}, {8, 16}, {64, 8}, {1, 1}, {0, 1}, {32, 32}};
  for (const Request& r : requests) {
    int before = memalign_calls;
    void* p = __nolm_alloc(r.size, r.align);
    report("alloc", r.size, r.align, before, p);
    __nolm_dealloc(p, r.size, r.align);

    before = memalign_calls;
    p = __nolm_alloc_zeroed(r.size, r.align);
    report("zeroed", r.size, r.align, before, p);
    __nolm_dealloc(p, r.size, r.align);
  }
  // realloc chooses by the new size: 64 -> 8 with alignment 16 must not use
  // realloc (an 8-byte block need not be 16-aligned).
  const Request grow[] = {{64, 16}, {8, 16}, {64, 32}};
  for (const Request& r : grow) {
    void* p = __nolm_alloc(100, r.align);
    int before = memalign_calls;
    p = __nolm_realloc(p, 100, r.align, r.size);
    report("realloc", r.size, r.align, before, p);
    __nolm_dealloc(p, r.size, r.align);
  }
  return 0;
}
