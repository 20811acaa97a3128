// `DefaultRandomSource`: the operating system's cryptographic-quality
// random bytes.
//
// `fill_bytes` fills the whole buffer (getrandom, or /dev/urandom once the
// kernel's pool is ready; see sys/random/linux.h). It may block at boot
// until the pool is initialised, and panics with "failed to generate random
// data" when the system gives no randomness at all.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::std::random {

struct DefaultRandomSource {
  NOLM_API void fill_bytes(Slice<u8> bytes) const;
};

}  // namespace nolm::std::random

template <>
struct nolm::core::fmt::Debug<nolm::std::random::DefaultRandomSource> {
  static Result fmt(const nolm::std::random::DefaultRandomSource&, Formatter& f) {
    return f.write_str("DefaultRandomSource");
  }
};
