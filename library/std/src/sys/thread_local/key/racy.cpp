// Lazily created POSIX thread keys.

#include "std/src/sys/thread_local/key/racy.h"

#include "std/src/rt.h"

namespace nolm::std::sys::thread_local_::key::racy {

namespace {
::pthread_key_t create(LazyKey::Dtor dtor) {
  ::pthread_key_t key;
  if (::pthread_key_create(&key, dtor) != 0) rt::rtabort("out of TLS keys");
  return key;
}
}  // namespace

::pthread_key_t LazyKey::lazy_init() {
  ::pthread_key_t key = create(dtor_);
  if (key == KEY_SENTVAL) {
    // Key 0 cannot be told apart from "not created yet": trade it for
    // another one.
    ::pthread_key_t second = create(dtor_);
    ::pthread_key_delete(key);
    key = second;
  }
  if (key == KEY_SENTVAL) rt::rtabort("assertion failed: key as usize != KEY_SENTVAL");

  usize expected = KEY_SENTVAL;
  if (key_.compare_exchange_strong(expected, static_cast<usize>(key), ::std::memory_order_release,
                                   ::std::memory_order_acquire)) {
    return key;
  }
  // Another thread published its key first.
  ::pthread_key_delete(key);
  return static_cast<::pthread_key_t>(expected);
}

}  // namespace nolm::std::sys::thread_local_::key::racy
