// The process-descriptor support cache of process spawning and the
// child-side sequence shared by spawn and exec.
//
//   PIDFD_SUPPORTED  meaning
//   0 UNKNOWN        not probed yet
//   1 SPAWN          pidfd_spawnp and pidfd_getpid work: the spawn path
//                    gives the descriptor
//   2 FORK           a wanted descriptor comes from the fork path (the
//                    child sends its own)
//   3 UNAVAILABLE    no process descriptors: children start without one
//
// It moves only from 0 to 1, 2 or 3, and from 1 to 2 when pidfd_spawnp
// reports ENOSYS. Racing probes reach the same answer, so a relaxed byte
// is enough.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"
#include "std/src/sys/process/unix/command.h"

namespace nolm::std::sys::process::unix {

namespace pidfd_support {
inline constexpr u8 UNKNOWN = 0;
inline constexpr u8 SPAWN = 1;
inline constexpr u8 FORK = 2;
inline constexpr u8 UNAVAILABLE = 3;
}  // namespace pidfd_support

NOLM_API extern ::std::atomic<u8> PIDFD_SUPPORTED;

// In the child (or the current process, for exec): installs the streams,
// changes identity, directory, process group and session, resets SIGPIPE,
// runs the pre-exec closures and executes the program with `envp` (the
// current environment when absent), holding ENV_LOCK for reading from the
// switch of `environ` to the exec (not while the closures run). Returns
// only on failure.
NOLM_API io::Error do_exec(Command& cmd, const ChildPipes& pipes, const Option<CStringArray>& envp);

}  // namespace nolm::std::sys::process::unix
