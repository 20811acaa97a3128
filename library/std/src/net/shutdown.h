// `Shutdown`: which directions of a connected socket `shutdown` closes.
#pragma once

#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/primitive.h"

namespace nolm::std::net {

// The values are the `how` argument of shutdown(2).
enum class Shutdown : u8 {
  Read = 0,
  Write = 1,
  Both = 2,
};

}  // namespace nolm::std::net

template <>
struct nolm::core::fmt::Debug<nolm::std::net::Shutdown> {
  static Result fmt(const nolm::std::net::Shutdown& s, Formatter& f) {
    switch (s) {
      case nolm::std::net::Shutdown::Read:
        return f.write_str("Read");
      case nolm::std::net::Shutdown::Write:
        return f.write_str("Write");
      default:
        return f.write_str("Both");
    }
  }
};
