// Fixture: an allocation that cannot be served, reported through the
// out-of-memory path.
//
//   oom        requests 2^40 bytes with alignment 8 (the malloc path); the
//              default hook reports the size and the process aborts.
//   oom hook   installs a hook that prints the size and alignment it received
//              and returns, then requests 2^40 bytes with alignment 4096 (the
//              posix_memalign path); the abort still follows.
//
// The address-space limit makes the request fail even where the system
// overcommits memory without limit.
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include "alloc/src/alloc.h"
#include "std/src/alloc.h"

namespace {

void report_hook(nolm::Layout layout) {
  fprintf(stderr, "hook: size %zu, align %zu\n", layout.size, layout.align);
}

}  // namespace

int main(int argc, char** argv) {
  const bool with_hook = argc > 1 && strcmp(argv[1], "hook") == 0;
  struct rlimit limit = {1ul << 36, 1ul << 36};
  setrlimit(RLIMIT_AS, &limit);

  nolm::Layout layout{1ul << 40, with_hook ? 4096u : 8u};
  if (with_hook) nolm::std::alloc::set_alloc_error_hook(&report_hook);

  void* p = __nolm_alloc(layout.size, layout.align);
  if (p == nullptr) nolm::alloc::alloc::handle_alloc_error(layout);
  fprintf(stderr, "allocation of 2^40 bytes unexpectedly succeeded\n");
  return 2;
}
