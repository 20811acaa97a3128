// `std::sync`: locks with poisoning, one-time initialisation, lazy values, the
// barrier, channels and shared ownership.
#pragma once

#include "alloc/src/sync.h"
#include "std/src/sync/barrier.h"
#include "std/src/sync/lazy_lock.h"
#include "std/src/sync/mpsc/channel.h"
#include "std/src/sync/nonpoison.h"
#include "std/src/sync/once.h"
#include "std/src/sync/once_lock.h"
#include "std/src/sync/poison.h"
#include "std/src/sync/poison/condvar.h"
#include "std/src/sync/poison/mutex.h"
#include "std/src/sync/poison/rwlock.h"
#include "std/src/sync/reentrant_lock.h"

namespace nolm::std::sync {
using ::nolm::alloc::sync::Arc;
using ::nolm::alloc::sync::Weak;
}  // namespace nolm::std::sync
