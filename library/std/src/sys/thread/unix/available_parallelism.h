// How many threads this process can usefully run at once.
//
// The count is the number of CPUs in the calling thread's affinity mask
// (sched_getaffinity over a 1024-CPU set), or, when that fails or is
// empty, the number of online processors (sysconf); it is then capped by
// the control group's CPU quota (cgroups.h), a quota below one CPU counting
// as one. Nothing is cached: every call reads the cgroup files again.
//
// Errors come only from the fallback count: sysconf failing gives its OS
// error, and an answer of 0 the static error "the number of hardware
// threads is not known for the target platform" (NotFound).
#pragma once

#include "core/src/api.h"
#include "core/src/num/nonzero.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"
#include "std/src/sys/thread/unix/cgroups.h"

namespace nolm::std::sys::thread::unix {

// With the cgroup files read from `roots` (the kernel's for the public
// function).
NOLM_API io::Result<core::num::NonZero<usize>> available_parallelism_with(
    const cgroups::Roots& roots);

inline io::Result<core::num::NonZero<usize>> available_parallelism() {
  return available_parallelism_with(cgroups::REAL_ROOTS);
}

}  // namespace nolm::std::sys::thread::unix
