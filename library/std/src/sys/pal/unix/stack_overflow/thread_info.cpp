#include "std/src/sys/pal/unix/stack_overflow/thread_info.h"

#include <errno.h>

#include <atomic>
#include <utility>

#include "alloc/src/collections/btree/map.h"
#include "core/src/panicking.h"
#include "std/src/sync/poison/mutex.h"
#include "std/src/sys/pal/unix/stack_overflow.h"

namespace nolm::std::sys::pal::unix::stack_overflow::thread_info {

namespace {

using Map = ::nolm::alloc::collections::BTreeMap<usize, ThreadInfo>;

// Storage that is never destroyed: threads may still start, end or fault
// while the process runs its exit handlers, so the table outlives them.
template <class T>
union NoDestroy {
  constexpr NoDestroy() : value() {}
  ~NoDestroy() {}
  T value;
};

constinit NoDestroy<Map> THREAD_INFO;
constinit ::nolm::std::sync::Mutex<Unit> LOCK;
constinit ::std::atomic<usize> SPIN_LOCK{0};

// Takes the map for a change: the mutex first, then the spin lock without
// limit (its holders keep it for a few map operations only). A poisoned
// mutex is taken all the same: the map is consistent between changes.
class ChangeGuard {
 public:
  ChangeGuard() : mutex_(::nolm::std::sync::ignore_poison(LOCK.lock())) {
    const usize me = current_thread_key();
    usize expected = 0;
    while (!SPIN_LOCK.compare_exchange_weak(expected, me, ::std::memory_order_acquire,
                                            ::std::memory_order_relaxed)) {
      if (expected == me) {
        core::panicking::panic(
            "internal error: entered unreachable code: the thread info setup logic isn't "
            "recursive");
      }
      expected = 0;
      __builtin_ia32_pause();
    }
  }
  ~ChangeGuard() { SPIN_LOCK.store(0, ::std::memory_order_release); }
  ChangeGuard(const ChangeGuard&) = delete;
  ChangeGuard& operator=(const ChangeGuard&) = delete;

 private:
  // Released after the spin lock (members are destroyed after the body).
  ::nolm::std::sync::MutexGuard<Unit> mutex_;
};

}  // namespace

usize current_thread_key() {
  return reinterpret_cast<usize>(__errno_location());
}

void set_current_info(usize start, usize end, Option<::nolm::alloc::string::String> name) {
  Option<ThreadInfo> replaced;
  {
    ChangeGuard guard;
    replaced = THREAD_INFO.value.insert(current_thread_key(),
                                        ThreadInfo{GuardPageRange{start, end}, ::std::move(name)});
  }
  // The entry replaced, if any, is freed outside the locks.
}

void delete_current_info() {
  Option<ThreadInfo> removed;
  {
    ChangeGuard guard;
    removed = THREAD_INFO.value.remove(current_thread_key());
  }
}

HandlerLock lock_from_handler() {
  const usize me = current_thread_key();
  for (usize attempt = 0; attempt < HANDLER_SPIN_ATTEMPTS; ++attempt) {
    usize expected = 0;
    if (SPIN_LOCK.compare_exchange_strong(expected, me, ::std::memory_order_acquire,
                                          ::std::memory_order_relaxed)) {
      return HandlerLock::Acquired;
    }
    if (expected == me) return HandlerLock::HeldByThisThread;
    __builtin_ia32_pause();
  }
  return HandlerLock::TimedOut;
}

void unlock_from_handler() {
  SPIN_LOCK.store(0, ::std::memory_order_release);
}

const ThreadInfo* current_info_locked() {
  Option<const ThreadInfo&> info = THREAD_INFO.value.get(current_thread_key());
  return info.is_some() ? &*info : nullptr;
}

}  // namespace nolm::std::sys::pal::unix::stack_overflow::thread_info
