// The address parser: a recursive-descent reader over bytes.
//
// Every composite read is atomic: when it fails, the position goes back to
// where the read started, so an alternative can be tried from there. A
// whole parse succeeds only when the read consumed all of the input;
// otherwise it is an `AddrParseError` of the requested kind.
//
// Numbers (`read_number(radix, max_digits, allow_zero_prefix)`):
//
//   field         radix  max digits  leading zeros  width
//   IPv4 octet     10        3       only "0" alone  8 bits (at most 255)
//   IPv6 group     16        4       allowed         16 bits
//   port           10        -       allowed         16 bits
//   scope id       10        -       allowed         32 bits
//
// With a maximum, a digit past it fails the read (it does not stop before
// it); without one, reading goes on while the value fits and an overflow
// fails the read. At least one digit is needed.
//
// IPv6: `read_groups(groups, limit)` reads up to `limit` ':'-separated
// groups; while at least two slots remain it first tries a dotted IPv4
// address, which fills two groups and ends the list. An address is up to
// eight head groups, or fewer head groups (not ending in IPv4), "::", and
// up to 7 - head tail groups placed at the end, so "::" always stands for
// at least one zero group.
//
// Socket addresses: ipv4 ':' port, and '[' ipv6 ('%' scope)? ']' ':' port.
// `IpAddr` and `SocketAddr` try the IPv4 form first; the first form that
// reads is kept even when input remains (then the parse fails).
#pragma once

#include "core/src/api.h"
#include "core/src/net/addr_parse_error.h"
#include "core/src/net/ip_addr.h"
#include "core/src/net/socket_addr.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"

namespace nolm::core::net::parser {

// A radix outside 2..=36 in `read_number` is a programming error.
[[noreturn]] NOLM_API NOLM_COLD void invalid_radix_panic(u32 radix,
                                                         const Location& loc = Location::caller());

}  // namespace nolm::core::net::parser
