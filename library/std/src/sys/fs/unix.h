// File-system calls of the platform layer that work on paths alone.
#pragma once

#include "core/src/api.h"
#include "std/src/io/error.h"
#include "std/src/path.h"

namespace nolm::std::sys::fs::unix {

// The target of the symbolic link `path`. The buffer starts at 256 bytes
// and doubles while `readlink` fills it completely (the target may have
// been cut); the result is shrunk to fit. -1 is the `Os` error; there is
// no retry on EINTR.
NOLM_API io::Result<std::path::PathBuf> readlink(std::path::Path path);

}  // namespace nolm::std::sys::fs::unix
