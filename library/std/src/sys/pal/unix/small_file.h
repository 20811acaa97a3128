// Reading the kernel's small text files (/proc, /sys) and testing whether a
// path exists, for the platform code that needs them before the file
// module does (processor counts from the control-group files, the random
// devices).
//
//   open_read_only(path)      open(2) with O_RDONLY | O_CLOEXEC, EINTR retried
//   read(path, capacity)      the whole file, into a vector that starts with
//                             `capacity` bytes (these files report a size of
//                             0, so no size hint is asked for)
//   try_exists(path)          stat(2) succeeded: true; ENOENT: false; any
//                             other failure: that error
//
// Paths are raw bytes and go to the C library through `run_with_cstr`
// (an interior NUL is the "file name contained an unexpected NUL byte"
// error).
#pragma once

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/error.h"
#include "std/src/sys/fd/unix.h"

namespace nolm::std::sys::pal::unix::small_file {

NOLM_API io::Result<fd::unix::FileDesc> open_read_only(Slice<const u8> path);
NOLM_API io::Result<::nolm::alloc::vec::Vec<u8>> read(Slice<const u8> path, usize capacity);
NOLM_API io::Result<bool> try_exists(Slice<const u8> path);

}  // namespace nolm::std::sys::pal::unix::small_file
