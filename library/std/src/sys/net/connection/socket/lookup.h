// Name lookup through getaddrinfo(3).
//
// `LookupHost::resolve(host, port)` asks the C library for the stream
// addresses of `host` (no service, hints all zero but SOCK_STREAM) and owns
// the answer list until it is dropped (`freeaddrinfo`). `next()` yields its
// IPv4 and IPv6 entries in the list's order, each with `port`; entries of
// other families are skipped.
//
// Failures: a host with a 0 byte is "file name contained an unexpected NUL
// byte"; EAI_SYSTEM is the error number the call left; any other code is
// an Uncategorized error "failed to lookup address information: " followed
// by gai_strerror's text. On C libraries before 2.26, which cache the
// resolver configuration for the life of the process, a failed lookup
// also calls `__res_init` so that the next one sees a changed
// /etc/resolv.conf.
#pragma once

#include <netdb.h>

#include "core/src/iter/cursor.h"
#include "core/src/api.h"
#include "core/src/net/socket_addr.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/error.h"

namespace nolm::std::sys::net::connection::socket {

class LookupHost {
 public:
  NOLM_API static io::Result<LookupHost> resolve(Slice<const u8> host, u16 port);

  LookupHost(LookupHost&& o) noexcept : original_(o.original_), cur_(o.cur_), port_(o.port_) {
    o.original_ = nullptr;
    o.cur_ = nullptr;
  }
  LookupHost& operator=(LookupHost&& o) noexcept {
    if (this != &o) {
      release();
      original_ = o.original_;
      cur_ = o.cur_;
      port_ = o.port_;
      o.original_ = nullptr;
      o.cur_ = nullptr;
    }
    return *this;
  }
  LookupHost(const LookupHost&) = delete;
  LookupHost& operator=(const LookupHost&) = delete;
  ~LookupHost() { release(); }

  u16 port() const { return port_; }
  // The next IP address of the list, with the port.
  NOLM_API Option<core::net::SocketAddr> next();
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<LookupHost>(this); }
  ::nolm::core::iter::End end() const { return {}; }

 private:
  LookupHost(::addrinfo* list, u16 port) : original_(list), cur_(list), port_(port) {}
  NOLM_API void release();

  ::addrinfo* original_;
  ::addrinfo* cur_;
  u16 port_;
};

}  // namespace nolm::std::sys::net::connection::socket

namespace nolm::std::sys::net {
using connection::socket::LookupHost;
}  // namespace nolm::std::sys::net
