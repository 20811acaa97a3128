/*
 * Combines two independent figures, a CPU count and a cgroup quota, into one non-zero result; the
 * count's failure is an error, a missing quota is not.
 */
#include "std/src/sys/thread/unix/available_parallelism.h"

#include <sched.h>
#include <unistd.h>

namespace nolm::std::sys::thread::unix {

namespace {

// The CPUs of the calling thread's affinity mask; 0 when it cannot be read.
usize affinity_count() {
  // 128 bytes: CPUs 0 to 1023.
  ::cpu_set_t set;
  static_assert(sizeof(set) == 128);
  // A kernel whose CPU mask needs more than these 128 bytes fails the call with EINVAL, so the
  // caller falls back to `sysconf`.
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  u64 words[sizeof(set) / 8];
  __builtin_memcpy(words, &set, sizeof(set));
  usize count = 0;
  for (u64 w : words) count += static_cast<usize>(__builtin_popcountll(w));
  return count;
}

}  // namespace

io::Result<core::num::NonZero<usize>> available_parallelism_with(const cgroups::Roots& roots) {
  usize quota = cgroups::quota(roots);
  // Integer division makes a limit of 50000 over a period of 100000 a quota of 0.
  if (quota == 0) quota = 1;

  usize count = affinity_count();
  if (count == 0) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online == -1) return Err(io::Error::last_os_error());
    if (online == 0) return Err(io::Error::const_error(io::error::UNKNOWN_HARDWARE_THREADS));
    count = static_cast<usize>(online);
  }
  // Both values are at least 1 here, as `new_unchecked` requires; `NO_LIMIT` is the largest
  // `usize`, so without a quota the count wins.
  return Ok(core::num::NonZero<usize>::new_unchecked(count < quota ? count : quota));
}

}  // namespace nolm::std::sys::thread::unix
