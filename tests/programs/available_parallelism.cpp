// Fixture: prints std::thread::available_parallelism(), or its error.
#include "lang/prelude.h"
#include "std/src/thread/available_parallelism.h"

namespace {

int run() {
  auto n = nolm::std::thread::available_parallelism();
  if (n.is_err()) {
    NOLM_PRINTLN("error: {}", n.error());
    return 1;
  }
  NOLM_PRINTLN("{}", n.value().get());
  return 0;
}

}  // namespace

NOLM_MAIN(run)
