// `Builder`: the settings of a thread to spawn, and the spawn itself.
//
//   auto h = thread::Builder().name(String::from("worker")).stack_size(1 << 20)
//                .spawn([] { return 42; });        // io::Result<JoinHandle<int>>
//
// Settings (all optional):
//   name        the thread's name: shown by its handle, given to the system
//               (cut at 15 bytes there), used by panic reports; a name with
//               a NUL byte panics "thread name may not contain interior
//               null bytes";
//   stack_size  bytes of stack; otherwise the process default below;
//   no_hooks    spawn without running the spawn hooks (spawnhook.h); the
//               thread then starts with no hooks of its own either.
//
// Stack size. A spawned thread gets 2 MiB unless the environment variable
// NOLM_MIN_STACK holds another number of bytes (decimal, an optional "+";
// anything else is ignored). The variable is read once per process, by the
// first spawn that needs the default, and the size is cached in `MIN` (the
// exported word `nolm::std::thread::Builder::MIN`, 0 while not yet read),
// so later changes of the variable are not seen. A size set on the builder
// overrides both. Sizes below the C library's minimum are raised to it; the
// main thread's stack is the system's business.
//
// What a spawn does, in the spawning thread:
//   1. a fresh `ThreadId` and the new thread's handle (named or not);
//   2. the spawn hooks are asked for the new thread's closures (unless
//      `no_hooks`);
//   3. for a scoped thread, the scope counts one more running thread;
//   4. the result packet (packet.h), shared by the handle and the thread;
//   5. the native thread is created; on failure the closure is dropped
//      unrun and the error returned (a scoped thread then stops counting).
// and in the new thread:
//   1. its handle becomes the thread's current handle (a thread that
//      already has one is "something here is badly broken!", a runtime
//      abort: nothing can have run on the thread before this);
//   2. the system learns the thread's name;
//   3. under one panic catch, each through the `__nolm_begin_short_backtrace`
//      frame: the spawn hooks' closures, then the function (which is
//      destroyed right after its call);
//   4. the value or the panic payload goes into the packet, and the thread
//      lets go of the packet. For a scoped thread this may end the scope,
//      so nothing after it touches anything the function could borrow.
//
// The function runs on another thread for as long as it likes: whatever it
// refers to must stay alive until it is done (use a scope, scoped.h, to
// borrow from the spawning frame).
#pragma once

#include <stdlib.h>

#include <atomic>
#include <type_traits>
#include <utility>

#include "alloc/src/boxed.h"
#include "alloc/src/string.h"
#include "alloc/src/sync.h"
#include "core/src/api.h"
#include "core/src/num/int_parse.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/str/str.h"
#include "std/src/io/error.h"
#include "std/src/panic.h"
#include "std/src/rt.h"
#include "std/src/sys/thread/unix.h"
#include "std/src/thread/current.h"
#include "std/src/thread/id.h"
#include "std/src/thread/join_handle.h"
#include "std/src/thread/packet.h"
#include "std/src/thread/scope_data.h"
#include "std/src/thread/short_backtrace.h"
#include "std/src/thread/spawnhook.h"
#include "std/src/thread/thread.h"

namespace nolm::std::thread {

namespace scoped {
class Scope;
template <class T>
class ScopedJoinHandle;
}  // namespace scoped

// What a thread running `F` hands back: F's value, `Unit` for nothing.
template <class F>
using SpawnResult = panic::detail::CatchValue<::std::remove_cvref_t<F>>;

namespace internal {

// The start closure of a spawned thread (its steps are at the top of this
// file). Boxed for the native thread's start routine.
template <class F, class R>
struct SpawnMain {
  Thread thread;
  ::nolm::alloc::sync::Arc<Packet<R>> packet;
  spawnhook::ChildSpawnHooks hooks;
  Option<F> f;

  static void run(void* data) {
    SpawnMain self =
        ::nolm::alloc::boxed::Box<SpawnMain>::from_raw(static_cast<SpawnMain*>(data)).into_inner();
    if (NOLM_UNLIKELY(current::set_current(self.thread).is_err())) {
      rt::rtabort("something here is badly broken!");
    }
    if (Option<const ::nolm::alloc::ffi::CStr*> name = self.thread.cname(); name.is_some()) {
      sys::thread::unix::set_name(**name);
    }
    // The outcome is a temporary of this statement: even its moved-from
    // remains are destroyed before the packet is let go of below.
    self.packet->set_outcome(panic::catch_unwind([&self]() -> decltype(auto) {
      internal::begin_short_backtrace([&self] { ::std::move(self.hooks).run(); });
      return internal::begin_short_backtrace([&self]() -> decltype(auto) {
        F fn = *self.f.take();
        return fn();
      });
    }));
    // Let go of the packet; from here on the spawner may be gone.
    ::nolm::alloc::sync::Arc<Packet<R>> done(::std::move(self.packet));
  }

  static void drop(void* data) {
    ::nolm::alloc::boxed::Box<SpawnMain>::from_raw(static_cast<SpawnMain*>(data));
  }
};

}  // namespace internal

class Builder {
 public:
  // The default stack size of a spawned thread, unless NOLM_MIN_STACK says
  // otherwise.
  static constexpr usize DEFAULT_MIN_STACK_SIZE = 2 * 1024 * 1024;

  // The process's default stack size once read (see the top of this file);
  // 0 while not yet read.
  NOLM_API static ::std::atomic<usize> MIN;

  Builder() = default;
  static Builder new_() { return Builder(); }

  Builder name(::nolm::alloc::string::String name) && {
    name_ = ::std::move(name);
    return ::std::move(*this);
  }
  Builder stack_size(usize size) && {
    stack_size_ = size;
    return ::std::move(*this);
  }
  Builder no_hooks() && {
    no_hooks_ = true;
    return ::std::move(*this);
  }

  // Spawns a thread running `f()`; the handle, or the error of creating
  // the native thread.
  template <class F>
  io::Result<JoinHandle<SpawnResult<F>>> spawn(F f) && {
    using R = SpawnResult<F>;
    auto inner = ::std::move(*this).spawn_unchecked_(::std::move(f), None);
    if (inner.is_err()) return core::result::Err(::std::move(inner).error());
    return core::result::Ok(JoinHandle<R>(::std::move(inner).value()));
  }

  // Spawns a thread of the scope `s` (see scoped.h).
  template <class F>
  io::Result<scoped::ScopedJoinHandle<SpawnResult<F>>> spawn_scoped(const scoped::Scope& s, F f) &&;

  // The common spawn of plain and scoped threads.
  template <class F>
  io::Result<JoinInner<SpawnResult<F>>> spawn_unchecked_(
      F f, Option<::nolm::alloc::sync::Arc<scoped::ScopeData>> scope) && {
    using F0 = ::std::remove_cvref_t<F>;
    using R = SpawnResult<F>;
    static_assert(::std::is_invocable_v<F0&>, "a thread's function takes no arguments");
    using Main = internal::SpawnMain<F0, R>;

    const usize stack = stack_size_.is_some() ? *stack_size_ : min_stack();
    Thread my_thread = Thread::new_(ThreadId::new_(), ::std::move(name_));
    spawnhook::ChildSpawnHooks hooks =
        no_hooks_ ? spawnhook::ChildSpawnHooks() : spawnhook::run_spawn_hooks(my_thread);

    // Counted before the packet exists, so an overflow (which takes its
    // own increment back) leaves no packet to count down again.
    if (scope.is_some()) (*scope)->increment_num_running_threads();
    auto my_packet = ::nolm::alloc::sync::Arc<Packet<R>>::make(::std::move(scope));

    Main* main = ::nolm::alloc::boxed::Box<Main>::new_(
                     Main{my_thread, my_packet, ::std::move(hooks), Option<F0>(::std::move(f))})
                     .into_raw();
    sys::thread::unix::BoxedStart start{main, &Main::run, &Main::drop};
    auto native = sys::thread::unix::Thread::new_(stack, my_thread.name(), start);
    if (native.is_err()) return core::result::Err(::std::move(native).error());
    return core::result::Ok(
        JoinInner<R>(::std::move(native).value(), ::std::move(my_thread), ::std::move(my_packet)));
  }

  // The process's default stack size (see the top of this file).
  static usize min_stack() {
    const usize cached = MIN.load(::std::memory_order_relaxed);
    if (NOLM_LIKELY(cached != 0)) return cached;
    return read_min_stack();
  }

 private:
  // Reads NOLM_MIN_STACK (through the environment lock) and caches it.
  NOLM_API NOLM_COLD static usize read_min_stack();

  Option<::nolm::alloc::string::String> name_;
  Option<usize> stack_size_;
  bool no_hooks_ = false;
};

// Spawns a thread running `f()` with the default settings; panics "failed
// to spawn thread: " followed by the error when the system refuses.
template <class F>
JoinHandle<SpawnResult<F>> spawn(F f, const Location& loc = Location::caller()) {
  return Builder().spawn(::std::move(f)).expect("failed to spawn thread", loc);
}

}  // namespace nolm::std::thread
