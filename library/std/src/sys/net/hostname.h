// The machine's host name (gethostname(2)).
#pragma once

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"

namespace nolm::std::sys::net::hostname {

// The name's bytes. The buffer starts at HOST_NAME_MAX + 1 bytes (256
// when sysconf does not know) and doubles while the call reports
// ENAMETOOLONG or EINVAL or the name fills it (possibly cut off). A
// failed allocation is the bare OutOfMemory error.
NOLM_API io::Result<::nolm::alloc::vec::Vec<u8>> hostname();

}  // namespace nolm::std::sys::net::hostname
