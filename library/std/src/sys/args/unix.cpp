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

namespace nolm::std::sys::args::unix::imp {

::nolm::alloc::vec::Vec<ffi::OsString> args() {
  ::nolm::alloc::vec::Vec<ffi::OsString> out;
  const char* const* argv = ARGV.load(::std::memory_order_relaxed);
  if (argv == nullptr) return out;
  const isize argc = ARGC.load(::std::memory_order_relaxed);
  const usize count = argc < 0 ? 0 : static_cast<usize>(argc);
  out.reserve(count);
  for (usize i = 0; i < count; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) break;
    const usize len = __builtin_strlen(arg);
    out.push(ffi::OsString::from_vec(
        ::nolm::alloc::vec::Vec<u8>::from(Slice<const u8>(reinterpret_cast<const u8*>(arg), len))));
  }
  return out;
}

}  // namespace nolm::std::sys::args::unix::imp
