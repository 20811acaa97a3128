/*
 * Hands out hash map keys from per-thread state that is filled on first use, so threads share
 * nothing and need no lock.
 */
#include "std/src/hash/random.h"

#include "core/src/fmt/builders.h"
#include "std/src/sys/random/linux.h"

namespace nolm::std::hash::random {

namespace {

// This thread's keys; `ready` is false until the first draw.
struct ThreadKeys {
  u64 k0;
  u64 k1;
  bool ready;
};
constinit thread_local ThreadKeys KEYS = {0, 0, false};

}  // namespace

RandomState RandomState::new_() {
  ThreadKeys& keys = KEYS;
  if (!keys.ready) {
    const sys::random::HashmapKeys drawn = sys::random::hashmap_random_keys();
    keys = {drawn.k0, drawn.k1, true};
  }
  const RandomState state(keys.k0, keys.k1);
  // Stepped after the copy is made: a drawn `k0` of 7 gives states with 7, 8, 9. At the maximum it
  // wraps to 0.
  keys.k0 += 1;
  return state;
}

core::fmt::Result debug_random_state(core::fmt::Formatter& f) {
  return f.debug_struct("RandomState").finish_non_exhaustive();
}

}  // namespace nolm::std::hash::random
