// The program entry: what the compiler generates around a program's main.
//
//   int run() { ...; return 0; }
//   NOLM_MAIN(run)
//
// defines `int main(int argc, char** argv)`, which hands `run` (as a
// type-erased callable), the arguments and SIGPIPE mode 0 (SIGPIPE ignored,
// the runtime's default) to `std::rt::lang_start_internal` and returns its
// exit code: `run`'s result, or 101 when a panic escaped it.
// `NOLM_MAIN_WITH_SIGPIPE(run, mode)` chooses the mode: 1 inherit, 2 ignore,
// 3 default action. `run` is any callable taking no arguments whose result
// converts to a 32-bit code; a callable returning nothing gives 0. `run`
// is called through the `__nolm_begin_short_backtrace` marker frame, where
// short backtraces of the main thread stop.
#pragma once

#include <type_traits>

#include "core/src/primitive.h"
#include "std/src/rt.h"
#include "std/src/thread/short_backtrace.h"

namespace nolm::lang {

template <class F>
int start_main(F& main, int argc, char** argv, nolm::u8 sigpipe) {
  nolm::std::rt::MainFn erased{
      &main, [](void* data) -> nolm::i32 {
        F& f = *static_cast<F*>(data);
        if constexpr (::std::is_void_v<::std::invoke_result_t<F&>>) {
          nolm::std::thread::internal::begin_short_backtrace(f);
          return 0;
        } else {
          return static_cast<nolm::i32>(nolm::std::thread::internal::begin_short_backtrace(f));
        }
      }};
  return static_cast<int>(
      nolm::std::rt::lang_start_internal(erased, static_cast<nolm::isize>(argc), argv, sigpipe));
}

}  // namespace nolm::lang

#define NOLM_MAIN_WITH_SIGPIPE(fn, mode)                                \
  int main(int argc, char** argv) {                                     \
    auto nolm_main_fn_ = [&]() { return fn(); };                        \
    return ::nolm::lang::start_main(nolm_main_fn_, argc, argv, (mode)); \
  }

#define NOLM_MAIN(fn) NOLM_MAIN_WITH_SIGPIPE(fn, 0)
