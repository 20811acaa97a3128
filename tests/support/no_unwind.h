// Death tests of panics.
//
// A panic that unwinds out of a death-test statement would land in the test
// framework's own handlers, which then report "illegal return" instead of a
// death. `without_unwinding` runs the code under a panic catch and aborts
// when a panic arrives there, so a panic always ends the process with
// SIGABRT after its report has been written. (Relying on a noexcept frame
// instead works with GCC-built tests, but a Clang-built noexcept frame hands
// the foreign exception to the C++ runtime's terminate path, which crashes
// on it.)
#pragma once

#include <cstdlib>
#include <utility>

#include "std/src/panic.h"

namespace nolm_test {

template <class F>
void without_unwinding(F&& f) {
  auto result = nolm::std::panic::catch_unwind([&] { std::forward<F>(f)(); });
  if (result.is_err()) std::abort();
}

}  // namespace nolm_test
