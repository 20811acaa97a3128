/*
 * Forwards the public call to the Unix implementation and returns its count or error unchanged.
 */
#include "std/src/thread/available_parallelism.h"

#include "std/src/sys/thread/unix/available_parallelism.h"

namespace nolm::std::thread {

io::Result<core::num::NonZero<usize>> available_parallelism() {
  return sys::thread::unix::available_parallelism();
}

}  // namespace nolm::std::thread
