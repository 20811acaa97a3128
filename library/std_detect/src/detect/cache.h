// The process-wide cache of detected features, and the feature test.
//
// `CACHE` is three 64-bit words, all 0 until detection has run:
//
//   word 0   bits 0-62: features 0-62     bit 63: detection has run
//   word 1   bits 0-62: features 63-125   bit 63: detection has run
//   word 2   bits 0-1:  features 126-127  bit 63: detection has run
//
// so feature n is bit n % 63 of word n / 63, and a word that is 0 means
// "not detected yet". The first test of a feature runs
// `detect_and_initialize`, which detects, stores the three words and
// returns the detected set; every later test is one relaxed load and a bit
// test. Threads racing through the first test each detect and store the
// same words; no lock is taken.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std_detect/src/detect/arch_x86.h"
#include "std_detect/src/detect/os_x86.h"

namespace nolm::std_detect::detect::cache {

inline constexpr u32 BITS_PER_WORD = 63;
inline constexpr u64 INITIALIZED = u64(1) << 63;

struct Cache {
  ::std::atomic<u64> words[3];
};
static_assert(sizeof(Cache) == 24);

NOLM_API extern constinit Cache CACHE;

// The three words that record `features`, each with bit 63 set.
constexpr void encode(u128 features, u64 (&words)[3]) {
  const u64 mask = INITIALIZED - 1;
  words[0] = (static_cast<u64>(features) & mask) | INITIALIZED;
  words[1] = (static_cast<u64>(features >> 63) & mask) | INITIALIZED;
  words[2] = (static_cast<u64>(features >> 126) & mask) | INITIALIZED;
}

// Detects on `processor`, stores the words, returns the set.
NOLM_API u128 initialize_from(const os::Processor& processor);
// The same on this machine's processor.
NOLM_API NOLM_COLD u128 detect_and_initialize();

inline bool test(u32 feature) {
  const u64 word = CACHE.words[feature / BITS_PER_WORD].load(::std::memory_order_relaxed);
  if (NOLM_UNLIKELY(word == 0)) return (detect_and_initialize() >> feature) & 1;
  return (word >> (feature % BITS_PER_WORD)) & 1;
}

}  // namespace nolm::std_detect::detect::cache

namespace nolm::std_detect::detect {

using cache::detect_and_initialize;

// Whether `feature` is supported by this processor and operating system.
inline bool check_for(Feature feature) {
  return cache::test(feature.index());
}

// The same for a feature fixed at compile time (the detection macro).
template <Feature::Id F>
inline bool check_for() {
  return cache::test(F);
}

}  // namespace nolm::std_detect::detect
