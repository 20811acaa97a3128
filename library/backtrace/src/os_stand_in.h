// The few operating-system queries the backtrace engine needs that belong
// to the path, environment and file modules, gathered here in one place.
//
// Each is a thin call on the C library over the descriptor layer and the
// C-string helper, with owned bytes as the path type. They are meant to be
// swapped for the public modules (`env::current_dir`, `env::var_os`,
// `env::current_exe`, `fs::canonicalize`, `fs::metadata`, `File::open`)
// once those exist; nothing else in the engine talks to the C library about
// paths or the environment.
#pragma once

#include "alloc/src/vec/vec.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/sys/fd/unix.h"

namespace nolm::std::backtrace_engine::os_stand_in {

using ::nolm::alloc::vec::Vec;

// The current directory's bytes (getcwd); none when it cannot be read.
NOLM_API Option<Vec<u8>> current_dir();
// The bytes of an environment variable (read under the environment lock
// the runtime uses); none when unset.
NOLM_API Option<Vec<u8>> var_os(Slice<const u8> name);
// The running program's path ("/proc/self/exe"); none on failure.
Option<Vec<u8>> current_exe();
// The canonical form of `path` (realpath); none on failure.
Option<Vec<u8>> canonicalize(Slice<const u8> path);
// Whether `path` names a directory / a regular file (following links).
bool is_dir(Slice<const u8> path);
bool is_regular_file(Slice<const u8> path);
// `path` opened read-only and close-on-exec; none on failure.
Option<sys::fd::unix::FileDesc> open_read_only(Slice<const u8> path);
// The size of the open file; none on failure.
Option<u64> file_size(const sys::fd::unix::FileDesc& fd);

}  // namespace nolm::std::backtrace_engine::os_stand_in
