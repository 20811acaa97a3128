// The calling thread's handle, kept in the thread-local slot `CURRENT`.
//
//   CURRENT      meaning
//   0 NONE       no handle yet
//   1 BUSY       the handle is being created
//   2 DESTROYED  the thread's thread-local data was destroyed
//   > 2          the record of the thread's handle (one strong reference)
//
//   NONE -> BUSY -> record -> DESTROYED       (current() on a fresh thread)
//   NONE -> record -> DESTROYED               (set_current by the spawner)
//
// Creating or storing a handle enables the thread-local destructor guard,
// whose run at thread exit calls `release_at_thread_exit`: the slot becomes
// DESTROYED and the reference is dropped. After that, `current()` panics
// and `current_or_unnamed()` hands out fresh unnamed handles with the
// thread's id.
//
// A request for the handle while it is being created (BUSY) can only come
// from the allocator itself and is a runtime abort.
#pragma once

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/thread/thread.h"

namespace nolm::std::thread::current {

inline constexpr usize NONE = 0;
inline constexpr usize BUSY = 1;
inline constexpr usize DESTROYED = 2;

// The slot described above. A plain word: no constructor or destructor.
NOLM_API extern constinit thread_local usize CURRENT;

// The calling thread's handle, created (unnamed) on first use. Panics
// after the thread's thread-local data was destroyed.
NOLM_API Thread current();
// Like `current`, but after thread-local destruction a fresh unnamed
// handle with the thread's id (not stored).
NOLM_API Thread current_or_unnamed();
// The stored handle, if there is one; never creates one.
NOLM_API Option<Thread> try_current();
// Stores `t` as the calling thread's handle. Gives `t` back when a handle
// is already stored (or being made, or destroyed) or when the thread
// already has a different id.
NOLM_API core::result::Result<Unit, Thread> set_current(Thread t);
// The kernel's id of the calling thread (gettid).
NOLM_API u64 current_os_id();
// At thread exit: marks the slot DESTROYED and drops the stored handle.
NOLM_API void release_at_thread_exit();

// The slow path of `current`: `state` is the slot's value (NONE, BUSY or
// DESTROYED).
NOLM_API NOLM_COLD Thread init_current(usize state);

}  // namespace nolm::std::thread::current
