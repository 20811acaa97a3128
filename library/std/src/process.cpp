#include "std/src/process.h"

#include "std/src/rt.h"
#include "std/src/sys/pal/unix/abort.h"
#include "std/src/sys/pal/unix/os.h"

namespace nolm::std::process {

void exit(i32 code) {
  rt::cleanup();
  sys::pal::unix::os::exit(code);
}

void abort() {
  sys::pal::unix::abort_internal();
}

}  // namespace nolm::std::process

extern "C" void __nolm_abort() {
  nolm::std::process::abort();
}
