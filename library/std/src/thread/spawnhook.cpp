#include "std/src/thread/spawnhook.h"

#include <utility>

#include "std/src/thread/local.h"

namespace nolm::std::thread::spawnhook {

using ::nolm::alloc::sync::Arc;

constinit thread_local sys::thread_local_::native::eager::EagerStorage<SpawnHooks> SPAWN_HOOKS;

void release_list(Option<Arc<SpawnHook>> next) {
  while (next.is_some()) {
    Arc<SpawnHook> node = *next.take();
    // Sole owner: detach the rest of the list before the node goes, so its
    // destruction does not reach further. Otherwise the node stays alive
    // for its other owners and so does everything after it.
    SpawnHook* unique = Arc<SpawnHook>::get_mut(node);
    if (unique == nullptr) return;
    next = unique->take_next();
  }
}

SpawnHook::~SpawnHook() {
  // Only reached with a `next` when another owner let go of this node
  // between our uniqueness check and our release; keep that iterative too.
  release_list(take_next());
}

SpawnHooks::~SpawnHooks() {
  release_list(first.take());
}

void ChildSpawnHooks::run() && {
  // A fresh thread's slot holds the empty list already; installing another
  // empty list would only register the slot's destructor (an allocation
  // and a call at thread exit) for nothing. The first real use registers it.
  if (hooks_.first.is_some() ||
      SPAWN_HOOKS.state() != sys::thread_local_::native::eager::State::Initial) {
    SpawnHooks* slot = SPAWN_HOOKS.get();
    if (slot == nullptr) panic_access_error(AccessError{});
    *slot = ::std::move(hooks_);
  }
  ::nolm::alloc::vec::Vec<BoxFnOnce> to_run = ::std::move(to_run_);
  for (BoxFnOnce& f : to_run) ::std::move(f).call_once();
}

ChildSpawnHooks run_spawn_hooks(const Thread& thread) {
  SpawnHooks* slot = SPAWN_HOOKS.get();
  if (slot == nullptr) return ChildSpawnHooks();
  // Our own reference to the list: a hook may add hooks to the parent's
  // list while we walk it.
  SpawnHooks hooks(slot->first);
  ::nolm::alloc::vec::Vec<BoxFnOnce> to_run;
  // The list never changes and every node holds its successor, so our
  // reference to the head keeps all of it alive for the walk.
  const SpawnHook* node = hooks.first.is_some() ? (*hooks.first).get() : nullptr;
  while (node != nullptr) {
    to_run.push(node->hook.call(thread));
    node = node->next;
  }
  return ChildSpawnHooks(::std::move(to_run), ::std::move(hooks));
}

void add_boxed_spawn_hook(BoxedSpawnHook hook) {
  SpawnHooks* slot = SPAWN_HOOKS.get();
  if (slot == nullptr) panic_access_error(AccessError{});
  Option<Arc<SpawnHook>> head = slot->first.take();
  const SpawnHook* next = head.is_some() ? (*::std::move(head)).into_raw() : nullptr;
  slot->first = Arc<SpawnHook>::make(::std::move(hook), next);
}

}  // namespace nolm::std::thread::spawnhook
