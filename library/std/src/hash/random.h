// `RandomState`: the random keys a hash map seeds its hasher with, so that
// the order of its buckets cannot be predicted from outside the process.
//
// Each thread draws one pair of keys from the operating system (insecure
// mode: never blocks) on its first `RandomState::new_()`; every later
// `new_()` on that thread returns the pair with the first key advanced by
// one. Two maps therefore hash differently without a system call per map.
// `with_keys` builds a state with chosen keys (deterministic hashing for
// tests and reproducible runs).
//
// `build_hasher` makes the keyed SipHash-1-3 hasher of these keys; every
// hasher built from one state hashes alike, which is what a hash map needs.
//
// Debug: `RandomState { .. }` (the keys are not shown).
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/hash/sip.h"
#include "core/src/primitive.h"

namespace nolm::std::hash::random {

class RandomState {
 public:
  NOLM_API static RandomState new_();
  static constexpr RandomState with_keys(u64 k0, u64 k1) { return RandomState(k0, k1); }

  constexpr u64 k0() const { return k0_; }
  constexpr u64 k1() const { return k1_; }

  constexpr core::hash::SipHasher13 build_hasher() const { return {k0_, k1_}; }

  friend constexpr bool operator==(RandomState a, RandomState b) {
    return a.k0_ == b.k0_ && a.k1_ == b.k1_;
  }

 private:
  constexpr RandomState(u64 k0, u64 k1) : k0_(k0), k1_(k1) {}
  u64 k0_;
  u64 k1_;
};
static_assert(sizeof(RandomState) == 16);

NOLM_API core::fmt::Result debug_random_state(core::fmt::Formatter& f);

}  // namespace nolm::std::hash::random

namespace nolm::std::hash {
using random::RandomState;
// The hasher `RandomState` builds.
using DefaultHasher = core::hash::SipHasher13;

// A `BuildHasher` for a hasher type that starts from its default state
// (a user's unkeyed hasher, for deterministic tables).
template <class H>
struct BuildHasherDefault {
  constexpr H build_hasher() const { return H(); }
};
}  // namespace nolm::std::hash

template <>
struct nolm::core::fmt::Debug<nolm::std::hash::random::RandomState> {
  static Result fmt(const nolm::std::hash::random::RandomState&, Formatter& f) {
    return nolm::std::hash::random::debug_random_state(f);
  }
};
