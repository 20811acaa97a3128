// The C library's environment behind one process-wide lock.
//
// `ENV_LOCK` is a futex reader-writer lock without a poison flag: a panic
// cannot leave the C library's environment half-changed by us, so there is
// nothing to report and the lock is always taken. Readers
// are single-variable reads, snapshots and process spawning; writers are
// `setenv` and `unsetenv`. Everything read is copied before the lock is
// released, since a later write may free the C library's copy.
#pragma once

#include <utility>

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/ffi/os_str.h"
#include "std/src/io/error.h"
#include "std/src/sys/sync/rwlock/futex.h"

namespace nolm::std::sys::env::unix {

using ffi::OsStr;
using ffi::OsString;

NOLM_API extern sync::RwLock ENV_LOCK;

// Holds `ENV_LOCK` for reading (or, for `EnvWriteGuard`, writing) until
// destroyed.
class EnvReadGuard {
 public:
  EnvReadGuard() { ENV_LOCK.read(); }
  ~EnvReadGuard() { ENV_LOCK.read_unlock(); }
  EnvReadGuard(const EnvReadGuard&) = delete;
  EnvReadGuard& operator=(const EnvReadGuard&) = delete;
};
class EnvWriteGuard {
 public:
  EnvWriteGuard() { ENV_LOCK.write(); }
  ~EnvWriteGuard() { ENV_LOCK.write_unlock(); }
  EnvWriteGuard(const EnvWriteGuard&) = delete;
  EnvWriteGuard& operator=(const EnvWriteGuard&) = delete;
};

// The read side of `ENV_LOCK` (for process spawning, which holds it
// across the spawn).
inline EnvReadGuard env_read_lock() {
  return EnvReadGuard();
}

// In the child of a `fork` that the calling thread made while holding
// `ENV_LOCK` for reading: puts the lock back to unlocked with nobody
// waiting. The child has only the forking thread, so every other holder or
// waiter the copied lock records is gone, and because a read hold keeps
// writers out the environment was not being changed at the fork. After it
// the child may read and change its environment (a pre-exec closure, say)
// without waiting forever on a lock nobody will release.
NOLM_API void reset_env_lock_in_forked_child();

// One variable: `getenv` under the read lock, the value copied. A name with
// a zero byte is the NUL error (the caller drops it: such a name is never
// set).
NOLM_API io::Result<Option<OsString>> getenv(OsStr name);
// `setenv(name, value, 1)` / `unsetenv(name)` under the write lock.
NOLM_API io::Result<Unit> setenv(OsStr name, OsStr value);
NOLM_API io::Result<Unit> unsetenv(OsStr name);

// The snapshot of `environ` under the read lock (see std/src/env.h for the
// entries that are left out).
NOLM_API ::nolm::alloc::vec::Vec<::std::pair<OsString, OsString>> env();

}  // namespace nolm::std::sys::env::unix

namespace nolm::std::sys::env {
using unix::ENV_LOCK;
using unix::env_read_lock;
using unix::EnvReadGuard;
using unix::reset_env_lock_in_forked_child;
}  // namespace nolm::std::sys::env
