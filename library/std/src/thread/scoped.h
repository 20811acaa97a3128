// Scoped threads: threads that may borrow from the spawning frame, all
// joined before the scope returns.
//
//   int data[4] = {1, 2, 3, 4};
//   int total = thread::scope([&](thread::Scope& s) {
//     auto h = s.spawn([&] { return data[0] + data[1]; });
//     s.spawn([&] { data[3] *= 10; });           // joined by the scope
//     return std::move(h).join().unwrap();
//   });
//
// `scope(f)` calls `f(scope)`; threads spawned through the scope (with
// `Scope::spawn` or `Builder::spawn_scoped`) may be joined by their handles
// or left running; either way `scope` returns only when every one of them
// has finished and its result was taken or dropped. The owner waits by
// parking: the last thread to finish unparks it (scope_data.h).
//
// Then, in this order: a panic out of `f` itself is resumed; otherwise, if
// a scoped thread panicked and no join took its payload, `scope` panics
// with "a scoped thread panicked"; otherwise it returns what `f` returned.
//
// A `ScopedJoinHandle` belongs to its scope: it must not outlive the call of
// `f` (a handle kept beyond it keeps its thread counted, and the scope
// waits for it forever).
//
// Debug of a scope: `Scope { num_running_threads: 2, a_thread_panicked:
// false, main_thread: Thread { .. }, .. }`.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "alloc/src/sync.h"
#include "alloc/src/boxed_any.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "core/src/result.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/error.h"
#include "std/src/panic.h"
#include "std/src/panicking.h"
#include "std/src/thread/builder.h"
#include "std/src/thread/current.h"
#include "std/src/thread/join_handle.h"
#include "std/src/thread/scope_data.h"
#include "std/src/thread/thread.h"

namespace nolm::std::thread::scoped {

namespace internal {
// The front end's access to a scope's record.
struct ScopeAccess;
}  // namespace internal

template <class T>
class ScopedJoinHandle : public JoinHandleBase<T> {
 public:
  explicit ScopedJoinHandle(JoinInner<T> inner) : JoinHandleBase<T>(::std::move(inner)) {}
};

class Scope {
 public:
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Spawns a thread of this scope with the default settings; panics
  // "failed to spawn thread: " and the error when the system refuses.
  template <class F>
  ScopedJoinHandle<SpawnResult<F>> spawn(F f, const Location& loc = Location::caller()) const {
    return Builder().spawn_scoped(*this, ::std::move(f)).expect("failed to spawn thread", loc);
  }

  const ScopeData& data() const { return *data_; }

 private:
  friend struct internal::ScopeAccess;

  explicit Scope(::nolm::alloc::sync::Arc<ScopeData> data) : data_(::std::move(data)) {}

  ::nolm::alloc::sync::Arc<ScopeData> data_;
};

namespace internal {
struct ScopeAccess {
  static Scope make(Thread owner) {
    return Scope(::nolm::alloc::sync::Arc<ScopeData>::make(::std::move(owner)));
  }
  static const ::nolm::alloc::sync::Arc<ScopeData>& data(const Scope& s) { return s.data_; }
};
}  // namespace internal

}  // namespace nolm::std::thread::scoped

namespace nolm::std::thread {

using scoped::Scope;
using scoped::ScopedJoinHandle;

template <class F>
io::Result<ScopedJoinHandle<SpawnResult<F>>> Builder::spawn_scoped(const Scope& s, F f) && {
  using R = SpawnResult<F>;
  auto inner = ::std::move(*this).spawn_unchecked_(::std::move(f),
                                                   Some(scoped::internal::ScopeAccess::data(s)));
  if (inner.is_err()) return core::result::Err(::std::move(inner).error());
  return core::result::Ok(ScopedJoinHandle<R>(::std::move(inner).value()));
}

// Runs `f(scope)` and waits for every thread spawned in the scope (see the
// top of this file).
template <class F>
auto scope(F&& f, const Location& loc = Location::caller()) {
  using Value = decltype(f(::std::declval<Scope&>()));
  Scope s = scoped::internal::ScopeAccess::make(current::current_or_unnamed());
  auto result = panic::catch_unwind([&]() -> decltype(auto) { return f(s); });

  const scoped::ScopeData& data = s.data();
  while (data.num_running_threads.load(::std::memory_order_acquire) != 0) {
    data.main_thread.park();
  }

  if (result.is_err()) panicking::resume_unwind(::std::move(result).error());
  if (data.a_thread_panicked.load(::std::memory_order_relaxed)) {
    core::panicking::panic("a scoped thread panicked", loc);
  }
  if constexpr (!::std::is_void_v<Value>) return ::std::move(result).value();
}

}  // namespace nolm::std::thread

template <>
struct nolm::core::fmt::Debug<nolm::std::thread::scoped::Scope> {
  NOLM_API static Result fmt(const nolm::std::thread::scoped::Scope& s, Formatter& f);
};
