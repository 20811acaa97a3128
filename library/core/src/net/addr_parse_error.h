// `AddrParseError`: why a text is not an address of the requested kind.
//
// One byte, the kind of address that was asked for. Display pads the
// kind's text ("invalid IPv4 address syntax", ...), so width and alignment
// apply; Debug is `AddrParseError(Ipv4)`.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::net::parser {

enum class AddrKind : u8 {
  Ip = 0,
  Ipv4 = 1,
  Ipv6 = 2,
  Socket = 3,
  SocketV4 = 4,
  SocketV6 = 5,
};

struct AddrParseError {
  AddrKind kind;

  // The kind's text, unpadded.
  NOLM_API Str description() const;
  friend constexpr bool operator==(AddrParseError, AddrParseError) = default;
};
static_assert(sizeof(AddrParseError) == 1);

NOLM_API fmt::Result debug_addr_parse_error(const AddrParseError& e, fmt::Formatter& f);

}  // namespace nolm::core::net::parser

namespace nolm::core::net {
using parser::AddrKind;
using parser::AddrParseError;
}  // namespace nolm::core::net

template <>
struct nolm::core::fmt::Display<nolm::core::net::AddrParseError> {
  static Result fmt(const nolm::core::net::AddrParseError& e, Formatter& f) {
    return f.pad(e.description());
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::net::AddrParseError> {
  static Result fmt(const nolm::core::net::AddrParseError& e, Formatter& f) {
    return nolm::core::net::parser::debug_addr_parse_error(e, f);
  }
};
