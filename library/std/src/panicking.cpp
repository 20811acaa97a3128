// The panic handler of the std layer.
//
// PROVISIONAL: until the unwinding handler (panic counts, hook store,
// payloads, `__nolm_start_panic`) lands and replaces this file, every panic
// writes
//
//   panicked at <file>:<line>:<col>:\n<message>\n
//
// to descriptor 2 through the unbuffered panic-output writer and aborts the
// process. It allocates nothing and takes no lock.

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/write.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "std/src/process.h"
#include "std/src/sys/stdio/panic_output.h"

extern "C" void nolm_begin_unwind(const nolm::PanicInfo* info) {
  nolm::std::sys::stdio::PanicOutput out;
  // The output writer never fails, so the result carries no information.
  (void)nolm::core::fmt::write(
      nolm::core::fmt::as_write(out),
      NOLM_FORMAT_ARGS("panicked at {}:\n{}\n", *info->location, *info->message));
  nolm::std::process::abort();
}
