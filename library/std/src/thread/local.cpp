// The access error of thread-local variables.

#include "std/src/thread/local.h"

#include "core/src/panicking.h"
#include "lang/format_args.h"

namespace nolm::std::thread::local {

void panic_access_error(AccessError err, const Location& loc) {
  // `with` hands in its own caller's location, so the panic points at the program's access and not
  // at the library.
  core::panicking::panic_fmt(
      NOLM_FORMAT_ARGS(
          "cannot access a Thread Local Storage value during or after destruction: {:?}", err),
      loc);
}

}  // namespace nolm::std::thread::local

nolm::core::fmt::Result nolm::core::fmt::Display<nolm::std::thread::local::AccessError>::fmt(
    const nolm::std::thread::local::AccessError&, Formatter& f) {
  return f.pad("already destroyed");
}

nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::thread::local::AccessError>::fmt(
    const nolm::std::thread::local::AccessError&, Formatter& f) {
  // With no fields added this prints the bare name, which is how the panic message above comes to
  // end in `AccessError`.
  return f.debug_struct("AccessError").finish();
}
