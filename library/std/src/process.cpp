#include "std/src/process.h"

#include "std/src/sys/pal/unix/abort.h"

namespace nolm::std::process {

void abort() {
  sys::pal::unix::abort_internal();
}

}  // namespace nolm::std::process

extern "C" void __nolm_abort() {
  nolm::std::process::abort();
}
