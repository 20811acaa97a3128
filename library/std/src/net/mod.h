// Networking: IP and socket addresses (from core), TCP streams and
// listeners, UDP sockets, name lookup and the host name.
#pragma once

#include "alloc/src/vec/vec.h"
#include "core/src/net/mod.h"
#include "std/src/io/error.h"
#include "std/src/net/shutdown.h"
#include "std/src/net/socket_addr.h"
#include "std/src/net/tcp.h"
#include "std/src/net/udp.h"
#include "std/src/sys/net/hostname.h"

namespace nolm::std::net {

using core::net::AddrParseError;

// The machine's host name, as the bytes the system reports.
inline io::Result<::nolm::alloc::vec::Vec<u8>> hostname() {
  return sys::net::hostname::hostname();
}

}  // namespace nolm::std::net
