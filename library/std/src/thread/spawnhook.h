// Spawn hooks: callables that run for every thread the registering thread
// spawns, and, by inheritance, for the threads those spawn.
//
// `add_spawn_hook(hook)` links a new node in front of the calling thread's
// list. `hook(const Thread&)` is called in the spawning thread, once per
// spawned thread, with the new thread's handle; it returns a run-once
// closure, which runs first thing in the new thread, before the thread's
// own function. Hooks may be called from several threads at once.
//
//   SPAWN_HOOKS (per thread) ─► SpawnHook ─► SpawnHook ─► SpawnHook ─► ∅
//                                 newest                    oldest
//
// The nodes are shared (`Arc`) and never changed once linked: a spawned
// thread starts with the list its parent had at spawn time, and a hook
// added later by either thread is seen only by that thread and its later
// children. Hooks run from the head, so the most recently added runs first.
//
// The spawn front end calls `run_spawn_hooks(thread)` in the parent, which
// collects the closures into a `ChildSpawnHooks`, and `ChildSpawnHooks::run`
// in the child, which installs the inherited list and runs the closures in
// order. A parent whose thread-locals are already destroyed passes on no
// hooks at all.
//
// A list is released iteratively (see `SpawnHooks`), so dropping a list of
// any length uses constant stack.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/erased_box.h"
#include "alloc/src/sync.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/sys/thread_local/native/eager.h"
#include "std/src/thread/boxed_fn.h"
#include "std/src/thread/thread.h"

namespace nolm::std::thread::spawnhook {

// An owned hook callable: `call(const Thread&)` gives the closure for one
// spawned thread (`Box<dyn Fn(&Thread) -> Box<dyn FnOnce()> + Send + Sync>`).
class BoxedSpawnHook {
 public:
  struct VTable {
    void (*drop)(void* self);
    usize size;
    usize align;
    BoxFnOnce (*call)(const void* self, const Thread& thread);
  };

  template <class F>
  static BoxedSpawnHook from(F f) {
    using V = ::std::remove_cvref_t<F>;
    static_assert(::std::is_invocable_v<const V&, const Thread&>,
                  "a spawn hook is called as hook(const Thread&) on a const hook");
    return BoxedSpawnHook(::nolm::alloc::boxed::new_erased<V>(::std::move(f)),
                          &VTableFor<V>::value);
  }

  BoxedSpawnHook(BoxedSpawnHook&& o) noexcept : data_(o.data_), vtable_(o.vtable_) {
    o.vtable_ = nullptr;
  }
  BoxedSpawnHook(const BoxedSpawnHook&) = delete;
  BoxedSpawnHook& operator=(const BoxedSpawnHook&) = delete;
  BoxedSpawnHook& operator=(BoxedSpawnHook&&) = delete;
  ~BoxedSpawnHook() { ::nolm::alloc::boxed::release_erased(data_, vtable_); }

  BoxFnOnce call(const Thread& thread) const { return vtable_->call(data_, thread); }

 private:
  template <class V>
  struct VTableFor {
    static BoxFnOnce call(const void* p, const Thread& thread) {
      using G = ::std::invoke_result_t<const V&, const Thread&>;
      if constexpr (::std::is_same_v<::std::remove_cvref_t<G>, BoxFnOnce>) {
        return (*static_cast<const V*>(p))(thread);
      } else {
        return BoxFnOnce::from((*static_cast<const V*>(p))(thread));
      }
    }
    static constexpr VTable value{&::nolm::alloc::boxed::erased_drop<V>,
                                  ::nolm::alloc::boxed::erased_size<V>, alignof(V), &call};
  };

  BoxedSpawnHook(void* data, const VTable* vtable) : data_(data), vtable_(vtable) {}

  void* data_;
  const VTable* vtable_;  // null only after a move
};

// One node of a hook list. `next` is one strong reference to the next
// node held as a raw pointer (an `Arc` given up with `into_raw`; null at the
// end of the list): the node type is incomplete where its link is declared.
struct SpawnHook {
  SpawnHook(BoxedSpawnHook h, const SpawnHook* n) : hook(::std::move(h)), next(n) {}
  SpawnHook(SpawnHook&& o) noexcept : hook(::std::move(o.hook)), next(o.next) { o.next = nullptr; }
  SpawnHook(const SpawnHook&) = delete;
  SpawnHook& operator=(const SpawnHook&) = delete;
  // Releases the rest of the list iteratively (see `SpawnHooks`).
  NOLM_API ~SpawnHook();

  // Takes the link out, leaving the end of the list.
  inline Option<::nolm::alloc::sync::Arc<SpawnHook>> take_next();

  BoxedSpawnHook hook;
  const SpawnHook* next;
};

inline Option<::nolm::alloc::sync::Arc<SpawnHook>> SpawnHook::take_next() {
  const SpawnHook* n = next;
  next = nullptr;
  if (n == nullptr) return None;
  return ::nolm::alloc::sync::Arc<SpawnHook>::from_raw(n);
}

// A thread's hook list: the head node, if any.
//
// Dropping a list releases the head; when that was the node's last
// reference, its `next` is taken out before the node is freed, and the
// loop continues with it; it stops at the first node still referenced
// elsewhere. No node's destruction recurses into the next one, so the
// stack depth does not grow with the length of the list.
struct SpawnHooks {
  constexpr SpawnHooks() = default;
  explicit SpawnHooks(Option<::nolm::alloc::sync::Arc<SpawnHook>> head)
      : first(::std::move(head)) {}
  // A moved-from list is empty.
  SpawnHooks(SpawnHooks&& o) noexcept : first(o.first.take()) {}
  SpawnHooks& operator=(SpawnHooks&& o) noexcept {
    SpawnHooks old(::std::move(*this));
    first = o.first.take();
    return *this;
  }
  NOLM_API ~SpawnHooks();

  Option<::nolm::alloc::sync::Arc<SpawnHook>> first;
};

// Releases a list from `head` on, as described above.
NOLM_API void release_list(Option<::nolm::alloc::sync::Arc<SpawnHook>> head);

// The calling thread's list. Eager thread-local: built empty on first use,
// destroyed at thread exit.
NOLM_API extern constinit thread_local sys::thread_local_::native::eager::EagerStorage<SpawnHooks>
    SPAWN_HOOKS;

// What a spawned thread runs before its function: the closures the hooks
// returned (in list order) and the list it inherits.
class ChildSpawnHooks {
 public:
  ChildSpawnHooks() = default;
  ChildSpawnHooks(::nolm::alloc::vec::Vec<BoxFnOnce> to_run, SpawnHooks hooks)
      : to_run_(::std::move(to_run)), hooks_(::std::move(hooks)) {}
  ChildSpawnHooks(ChildSpawnHooks&&) = default;
  ChildSpawnHooks& operator=(ChildSpawnHooks&&) = default;

  // In the child: installs the inherited list as the thread's own (panics
  // with the access error if the thread's thread-locals are gone), then
  // runs each closure once, in order, freeing each after it ran.
  NOLM_API void run() &&;

  usize len() const { return to_run_.len(); }

 private:
  ::nolm::alloc::vec::Vec<BoxFnOnce> to_run_;
  SpawnHooks hooks_;
};

// In the parent: calls every hook of the calling thread's list with the
// new thread's handle. Nothing when the caller's thread-locals are
// destroyed.
NOLM_API ChildSpawnHooks run_spawn_hooks(const Thread& thread);

// Links `hook` in front of the calling thread's list; panics with the
// access error if the thread's thread-locals are gone.
NOLM_API void add_boxed_spawn_hook(BoxedSpawnHook hook);

}  // namespace nolm::std::thread::spawnhook

namespace nolm::std::thread {

// Registers `hook` for every thread the calling thread spawns from now on
// (and for their descendants): `hook(const Thread&)` runs in the spawning
// thread and returns a closure `g()` that runs in the new thread before its
// function. The closure may also be a `BoxFnOnce`.
template <class F>
void add_spawn_hook(F hook) {
  spawnhook::add_boxed_spawn_hook(spawnhook::BoxedSpawnHook::from(::std::move(hook)));
}

}  // namespace nolm::std::thread
