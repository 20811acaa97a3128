// Fixture: the aborts of the unwinding runtime, each a whole process.
//
//   foreign        a C++ exception reaches catch_unwind
//   swallowed      a panic is caught by a C++ catch (...) and not rethrown
//   other-runtime  an exception with the panic class but another runtime's
//                  canary reaches catch_unwind
//
// Each should end in SIGABRT after the fatal runtime error; reaching the
// end of main prints "not aborted" and exits 3.
#include <stdio.h>
#include <string.h>
#include <unwind.h>

#include "alloc/src/boxed_any.h"
#include "panic_unwind/src/imp.h"
#include "std/src/panic.h"
#include "std/src/panicking/panic_count.h"

namespace {

namespace imp = nolm::panic_unwind::imp;

[[gnu::noinline]] void raise_panic() {
  (void)nolm::std::panicking::panic_count::increase(false);
  imp::panic::raise(nolm::BoxAny::from(int(5)));
}

// Another copy of the runtime: same class, its own canary.
const nolm::u8 OTHER_CANARY = 0;
imp::Exception other_exception;

[[gnu::noinline]] void raise_from_other_runtime() {
  other_exception.header.exception_class = imp::EXCEPTION_CLASS;
  other_exception.header.exception_cleanup = nullptr;
  other_exception.canary = &OTHER_CANARY;
  other_exception.cause = nolm::BoxAny::from(int(6)).into_raw();
  _Unwind_RaiseException(reinterpret_cast<_Unwind_Exception*>(&other_exception));
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "foreign") == 0) {
    (void)nolm::std::panic::catch_unwind([] { throw 7; });
  } else if (strcmp(mode, "swallowed") == 0) {
    try {
      raise_panic();
    } catch (...) {
      fprintf(stderr, "caught by C++\n");
    }
  } else if (strcmp(mode, "other-runtime") == 0) {
    (void)nolm::std::panic::catch_unwind([] { raise_from_other_runtime(); });
  }
  printf("not aborted\n");
  return 3;
}
