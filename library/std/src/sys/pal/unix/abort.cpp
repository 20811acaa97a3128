/*
 * Ends the process through the C library's abort().
 */
#include "std/src/sys/pal/unix/abort.h"

#include <stdlib.h>

namespace nolm::std::sys::pal::unix {

void abort_internal() {
  ::abort();
}

}  // namespace nolm::std::sys::pal::unix
