// The process arguments as the C runtime handed them over.
//
// `ARGC` and `ARGV` are saved twice: once at load time, by the one function
// pointer the library puts in its ELF initialiser array (`ARGV_INIT_ARRAY`,
// called by the dynamic loader with the C-runtime triple before any program
// code runs), and again by the program entry (`init`, from start-up), which
// overwrites them. Because of the load-time hook the arguments are known in
// any process that loads the library, whether or not the library's program
// entry runs. Nothing else happens at load time.
#pragma once

#include <atomic>

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/ffi/os_str.h"

namespace nolm::std::sys::args::unix::imp {

// The argument count (0 until saved) and the null-terminated argument
// vector (null until saved).
NOLM_API extern ::std::atomic<isize> ARGC;
NOLM_API extern ::std::atomic<const char* const*> ARGV;

// Saves the arguments (start-up step 4).
NOLM_API void init(isize argc, const char* const* argv);

// The load-time hook: widens argc and saves both; `envp` is ignored.
using InitFn = void (*)(int argc, char** argv, char** envp);
NOLM_API extern InitFn ARGV_INIT_ARRAY;

// Owned copies of the saved arguments: empty while the vector is null;
// otherwise room for ARGC items, each C string copied, and a null entry
// ends the list early.
NOLM_API ::nolm::alloc::vec::Vec<ffi::OsString> args();

}  // namespace nolm::std::sys::args::unix::imp
