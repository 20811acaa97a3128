// The frame that printed short backtraces begin at.
//
// `__nolm_begin_short_backtrace(f, data)` only calls `f(data)`. It is an
// exported, never-inlined function with C linkage, so it is always a frame
// of its own on the stack of a spawned thread, right below the program's
// own code: the backtrace printer stops at the first frame whose symbol
// contains its name and leaves out the thread start-up machinery below it.
// (Its partner `__nolm_end_short_backtrace` marks the other end, the panic
// machinery above a panicking frame.)
//
// `begin_short_backtrace(f)` is the typed front end: it calls `f()` through
// the marker frame and returns what `f` returned. A panic unwinds through
// the marker like through any other frame.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/option.h"

extern "C" NOLM_API void __nolm_begin_short_backtrace(void (*f)(void* data), void* data);

namespace nolm::std::thread::internal {

template <class F>
auto begin_short_backtrace(F&& f) -> ::std::invoke_result_t<F&> {
  using R = ::std::invoke_result_t<F&>;
  using F0 = ::std::remove_reference_t<F>;
  if constexpr (::std::is_void_v<R>) {
    __nolm_begin_short_backtrace([](void* data) { (*static_cast<F0*>(data))(); }, &f);
  } else {
    struct Call {
      F0* f;
      Option<R> out;
    } call{&f, None};
    __nolm_begin_short_backtrace(
        [](void* data) {
          auto* c = static_cast<Call*>(data);
          c->out.emplace((*c->f)());
        },
        &call);
    return *::std::move(call.out);
  }
}

}  // namespace nolm::std::thread::internal
