#include "std/src/sys/args/unix.h"

namespace nolm::std::sys::args::unix::imp {

::std::atomic<isize> ARGC{0};
::std::atomic<const char* const*> ARGV{nullptr};

void init(isize argc, const char* const* argv) {
  // Relaxed is enough: start-up runs before any other thread of the library
  // exists, and threads started later synchronise with their creator.
  ARGC.store(argc, ::std::memory_order_relaxed);
  ARGV.store(argv, ::std::memory_order_relaxed);
}

namespace {
void init_wrapper(int argc, char** argv, char** /*envp*/) {
  init(static_cast<isize>(argc), argv);
}
}  // namespace

// `used` keeps the entry even though nothing refers to it; the loader finds
// it through the section.
__attribute__((section(".init_array"), used)) InitFn ARGV_INIT_ARRAY = &init_wrapper;

}  // namespace nolm::std::sys::args::unix::imp
