#include "std/src/sys/pal/unix/os.h"

#include <stdlib.h>

#include "std/src/sys/exit_guard.h"

namespace nolm::std::sys::pal::unix::os {

void exit(i32 code) {
  exit_guard::unique_thread_exit();
  ::exit(code);
}

}  // namespace nolm::std::sys::pal::unix::os
