/*
 * Hands the caller's buffer straight to the Linux random layer, keeping no state.
 */
#include "std/src/random.h"

#include "std/src/sys/random/linux.h"

namespace nolm::std::random {

void DefaultRandomSource::fill_bytes(Slice<u8> bytes) const {
  sys::random::fill_bytes(bytes);
}

}  // namespace nolm::std::random
