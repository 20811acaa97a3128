// Death tests of panics.
//
// A panic that unwinds out of a death-test statement would land in the test
// framework's own handlers, which then report "illegal return" instead of a
// death. `without_unwinding` runs the code in a frame that cannot unwind, so
// a panic escaping it always ends the process with SIGABRT after its report
// has been written, whichever panic handler is installed.
#pragma once

#include <utility>

namespace nolm_test {

template <class F>
void without_unwinding(F&& f) noexcept {
  std::forward<F>(f)();
}

}  // namespace nolm_test
