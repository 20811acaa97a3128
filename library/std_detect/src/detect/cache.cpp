/*
 * Detects features and publishes them in `CACHE` with relaxed stores; their order is free, since
 * `test` reads one word and each carries its own bit 63.
 */
#include "std_detect/src/detect/cache.h"

namespace nolm::std_detect::detect::cache {

constinit Cache CACHE = {};

u128 initialize_from(const os::Processor& processor) {
  const u128 features = os::detect_features(processor);
  u64 words[3];
  encode(features, words);
  for (int i = 0; i < 3; ++i) CACHE.words[i].store(words[i], ::std::memory_order_relaxed);
  return features;
}

u128 detect_and_initialize() {
  return initialize_from(os::HARDWARE);
}

}  // namespace nolm::std_detect::detect::cache
