// `LazyKey`: a POSIX thread key created on first use.
//
// The key word is statically 0 and 0 (`KEY_SENTVAL`) means "not created
// yet", so a key numbered 0 from the system is never kept: a second key is
// made first and then key 0 is deleted (if the second is 0 too, that is the
// fatal runtime error "assertion failed: key as usize != KEY_SENTVAL").
// Creation failing is the fatal runtime error "out of TLS keys".
//
// Several threads may race to create the key; the first to publish its key
// by compare-and-exchange wins and the others delete the key they made, so
// every thread ends up with the same key and no key leaks.
#pragma once

#include <pthread.h>

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std::sys::thread_local_::key::racy {

inline constexpr usize KEY_SENTVAL = 0;

class LazyKey {
 public:
  using Dtor = void (*)(void*);

  constexpr explicit LazyKey(Dtor dtor) : key_(KEY_SENTVAL), dtor_(dtor) {}

  ::pthread_key_t force() {
    usize key = key_.load(::std::memory_order_acquire);
    if (NOLM_LIKELY(key != KEY_SENTVAL)) return static_cast<::pthread_key_t>(key);
    return lazy_init();
  }

 private:
  NOLM_API NOLM_COLD ::pthread_key_t lazy_init();

  ::std::atomic<usize> key_;
  Dtor dtor_;
};

}  // namespace nolm::std::sys::thread_local_::key::racy
