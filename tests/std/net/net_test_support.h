// Helpers shared by the socket tests: loopback addresses, text of values,
// and the check whether ::1 is configured on this machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "std/src/net/mod.h"
#include "support/string_writer.h"

namespace nolm_test::net {

using nolm::std::net::Ipv4Addr;
using nolm::std::net::Ipv6Addr;
using nolm::std::net::SocketAddr;
using nolm::std::net::SocketAddrV4;
using nolm::std::net::SocketAddrV6;

inline SocketAddr loopback_v4(nolm::u16 port = 0) {
  return SocketAddr(SocketAddrV4(Ipv4Addr::LOCALHOST, port));
}
inline SocketAddr loopback_v6(nolm::u16 port = 0) {
  return SocketAddr(SocketAddrV6(Ipv6Addr::LOCALHOST, port));
}

// Whether a socket can be bound to [::1]:0.
inline bool ipv6_loopback_available() {
  int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

template <class T>
std::string text(const T& v) {
  return NOLM_TEST_FORMAT("{}", v);
}
template <class T>
std::string debug(const T& v) {
  return NOLM_TEST_FORMAT("{:?}", v);
}

inline nolm::Slice<const nolm::u8> bytes(const std::string& s) {
  return nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(s.data()), s.size());
}

}  // namespace nolm_test::net
