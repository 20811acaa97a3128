// Operating-system randomness on Linux.
//
// `getrandom(buf, insecure)` fills the whole buffer or panics. Secure mode
// gives cryptographic-quality bytes and may wait, once per process, for the
// kernel's entropy pool at boot; insecure mode (hash-map keys) never
// blocks. The order of preference:
//
//   getrandom(2) (flags GRND_NONBLOCK = 1 and GRND_INSECURE = 4, from
//   <sys/random.h>), the C library's when it has one (looked up weakly),
//   otherwise the raw system call:
//     secure     flags 0
//     insecure   GRND_INSECURE while the kernel accepts it, else
//                GRND_NONBLOCK; an EAGAIN from the latter (pool not yet
//                initialised) falls back to /dev/urandom
//   /dev/urandom, read through one descriptor kept open for the rest of the
//   process; in secure mode first waiting until /dev/random polls readable
//   (the pool is initialised), which is remembered
//
// What the kernel refuses is remembered in process-wide flags (read and
// written without ordering; racing callers at worst repeat a probe):
//   GETRANDOM_AVAILABLE      cleared on EPERM or ENOSYS (no getrandom, or a
//                            seccomp filter refusing it)
//   GRND_INSECURE_AVAILABLE  cleared on EINVAL for GRND_INSECURE (kernels
//                            before 5.6)
//   URANDOM_READY            set once /dev/random has polled readable
//
// Panics: "failed to generate random data" (getrandom failed otherwise;
// for /dev/urandom followed by ": " and the I/O error's debug form),
// "failed to open /dev/random: " and the error's debug form, and
// "poll(\"/dev/random\") failed".
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::std::sys::random::linux {

NOLM_API extern constinit ::std::atomic<bool> GETRANDOM_AVAILABLE;
NOLM_API extern constinit ::std::atomic<bool> GRND_INSECURE_AVAILABLE;
NOLM_API extern constinit ::std::atomic<bool> URANDOM_READY;

NOLM_API void getrandom(Slice<u8> buf, bool insecure);

// Two keys for a hash map's hasher: 16 insecure random bytes, bytes 0-7
// and 8-15 read as little-endian numbers.
struct HashmapKeys {
  u64 k0;
  u64 k1;
};
static_assert(sizeof(HashmapKeys) == 16);

NOLM_API HashmapKeys hashmap_random_keys();

}  // namespace nolm::std::sys::random::linux

namespace nolm::std::sys::random {

using linux::hashmap_random_keys;
using linux::HashmapKeys;

// Secure-mode randomness.
inline void fill_bytes(Slice<u8> buf) {
  linux::getrandom(buf, false);
}

}  // namespace nolm::std::sys::random
