// Fixture: prints the iteration order of a hash map of the keys 0..31 (so
// a test can compare two processes), then the number of heap blocks that
// 1000 lookups of `String` keys by `Str` allocated.
//
// The program defines its own `__nolm_alloc` family (an executable's
// definitions come first in symbol lookup) to count allocations.
#include <stdio.h>

#include "alloc/src/string.h"
#include "std/src/alloc.h"
#include "std/src/collections/hash/map.h"

namespace {
long allocations = 0;
}

extern "C" void* __nolm_alloc(size_t size, size_t align) {
  ++allocations;
  return __rdl_alloc(size, align);
}
extern "C" void* __nolm_alloc_zeroed(size_t size, size_t align) {
  ++allocations;
  return __rdl_alloc_zeroed(size, align);
}
extern "C" void* __nolm_realloc(void* ptr, size_t old_size, size_t align, size_t new_size) {
  ++allocations;
  return __rdl_realloc(ptr, old_size, align, new_size);
}
extern "C" void __nolm_dealloc(void* ptr, size_t size, size_t align) {
  __rdl_dealloc(ptr, size, align);
}

int main() {
  using nolm::u64;
  nolm::std::collections::HashMap<u64, u64> order;
  for (u64 k = 0; k < 32; ++k) order.insert(k, k);
  for (const u64& k : order.keys()) printf("%llu ", (unsigned long long)k);
  printf("\n");

  nolm::std::collections::HashMap<nolm::String, u64> words;
  char text[16];
  for (u64 i = 0; i < 1000; ++i) {
    int n = snprintf(text, sizeof text, "word %llu", (unsigned long long)i);
    words.insert(nolm::String::from(nolm::Str(text, size_t(n))), i);
  }
  const long before = allocations;
  u64 found = 0;
  for (u64 i = 0; i < 1000; ++i) {
    int n = snprintf(text, sizeof text, "word %llu", (unsigned long long)i);
    auto v = words.get(nolm::Str(text, size_t(n)));
    if (v.is_some() && *v == i) ++found;
  }
  printf("found %llu, allocations %ld\n", (unsigned long long)found, allocations - before);
  return 0;
}
