// Socket addresses: an IP address with a port.
//
//   SocketAddrV4  ip, port                                  127.0.0.1:8080
//   SocketAddrV6  ip, port, flow information, scope id      [::1]:80, [fe80::1%2]:80
//   SocketAddr    one of the two
//
// The text form shows the scope id only when it is not 0 and never the flow
// information. With a width or precision the form is rendered into a
// `DisplayBuffer` (21 and 58 bytes) and padded as one text. Debug is the
// same as Display. Parsing is the grammar of parser.h.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/net/addr_parse_error.h"
#include "core/src/net/ip_addr.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::core::net::socket_addr {

class SocketAddrV4 {
 public:
  constexpr SocketAddrV4() = default;
  constexpr SocketAddrV4(const Ipv4Addr& ip, u16 port) : ip_(ip), port_(port) {}

  NOLM_API static result::Result<SocketAddrV4, AddrParseError> from_str(Str text);
  NOLM_API static result::Result<SocketAddrV4, AddrParseError> parse_ascii(Slice<const u8> bytes);

  constexpr const Ipv4Addr& ip() const { return ip_; }
  constexpr u16 port() const { return port_; }
  constexpr void set_ip(const Ipv4Addr& ip) { ip_ = ip; }
  constexpr void set_port(u16 port) { port_ = port; }

  friend constexpr bool operator==(const SocketAddrV4& a, const SocketAddrV4& b) {
    return a.ip_ == b.ip_ && a.port_ == b.port_;
  }

 private:
  Ipv4Addr ip_;
  u16 port_ = 0;
};
static_assert(sizeof(SocketAddrV4) == 6);

class SocketAddrV6 {
 public:
  constexpr SocketAddrV6() = default;
  constexpr SocketAddrV6(const Ipv6Addr& ip, u16 port, u32 flowinfo = 0, u32 scope_id = 0)
      : ip_(ip), port_(port), flowinfo_(flowinfo), scope_id_(scope_id) {}

  NOLM_API static result::Result<SocketAddrV6, AddrParseError> from_str(Str text);
  NOLM_API static result::Result<SocketAddrV6, AddrParseError> parse_ascii(Slice<const u8> bytes);

  constexpr const Ipv6Addr& ip() const { return ip_; }
  constexpr u16 port() const { return port_; }
  constexpr u32 flowinfo() const { return flowinfo_; }
  constexpr u32 scope_id() const { return scope_id_; }
  constexpr void set_ip(const Ipv6Addr& ip) { ip_ = ip; }
  constexpr void set_port(u16 port) { port_ = port; }
  constexpr void set_flowinfo(u32 flowinfo) { flowinfo_ = flowinfo; }
  constexpr void set_scope_id(u32 scope_id) { scope_id_ = scope_id; }

  friend constexpr bool operator==(const SocketAddrV6& a, const SocketAddrV6& b) {
    return a.ip_ == b.ip_ && a.port_ == b.port_ && a.flowinfo_ == b.flowinfo_ &&
           a.scope_id_ == b.scope_id_;
  }

 private:
  Ipv6Addr ip_;
  u16 port_ = 0;
  u32 flowinfo_ = 0;
  u32 scope_id_ = 0;
};
static_assert(sizeof(SocketAddrV6) == 28);

class SocketAddr {
 public:
  enum class Tag : u8 { V4 = 0, V6 = 1 };

  // The storage is cleared first so that copies of a V4 value never read
  // unset bytes.
  constexpr SocketAddr() : tag_(Tag::V4), v6_() { v4_ = SocketAddrV4(); }
  constexpr SocketAddr(const SocketAddrV4& a) : tag_(Tag::V4), v6_() { v4_ = a; }
  constexpr SocketAddr(const SocketAddrV6& a) : tag_(Tag::V6), v6_(a) {}
  // An IPv4 address gives a V4 address, an IPv6 one a V6 address with flow
  // information and scope id 0.
  constexpr SocketAddr(const IpAddr& ip, u16 port) : SocketAddr() {
    if (ip.is_ipv4()) {
      v4_ = SocketAddrV4(ip.v4(), port);
    } else {
      tag_ = Tag::V6;
      v6_ = SocketAddrV6(ip.v6(), port);
    }
  }
  static constexpr SocketAddr V4(const SocketAddrV4& a) { return SocketAddr(a); }
  static constexpr SocketAddr V6(const SocketAddrV6& a) { return SocketAddr(a); }

  NOLM_API static result::Result<SocketAddr, AddrParseError> from_str(Str text);
  NOLM_API static result::Result<SocketAddr, AddrParseError> parse_ascii(Slice<const u8> bytes);

  constexpr Tag tag() const { return tag_; }
  constexpr bool is_ipv4() const { return tag_ == Tag::V4; }
  constexpr bool is_ipv6() const { return tag_ == Tag::V6; }
  // The variant's address; asking for the other variant is a caller error.
  constexpr const SocketAddrV4& v4() const { return v4_; }
  constexpr const SocketAddrV6& v6() const { return v6_; }

  constexpr IpAddr ip() const { return is_ipv4() ? IpAddr(v4_.ip()) : IpAddr(v6_.ip()); }
  constexpr u16 port() const { return is_ipv4() ? v4_.port() : v6_.port(); }
  constexpr void set_port(u16 port) {
    if (is_ipv4()) {
      v4_.set_port(port);
    } else {
      v6_.set_port(port);
    }
  }
  // Replaces the address, switching the variant when the version differs
  // (a new V6 address gets flow information and scope id 0).
  constexpr void set_ip(const IpAddr& ip) { *this = SocketAddr(ip, port()); }

  friend constexpr bool operator==(const SocketAddr& a, const SocketAddr& b) {
    if (a.tag_ != b.tag_) return false;
    return a.is_ipv4() ? a.v4_ == b.v4_ : a.v6_ == b.v6_;
  }

 private:
  Tag tag_;
  union {
    SocketAddrV4 v4_;
    SocketAddrV6 v6_;
  };
};
static_assert(sizeof(SocketAddr) == 32);

NOLM_API fmt::Result display_socket_addr_v4(const SocketAddrV4& a, fmt::Formatter& f);
NOLM_API fmt::Result display_socket_addr_v6(const SocketAddrV6& a, fmt::Formatter& f);

inline constexpr usize SOCKET_V4_TEXT_MAX = 21;  // 255.255.255.255:65535
inline constexpr usize SOCKET_V6_TEXT_MAX = 58;  // [ipv6 (39)%4294967295]:65535

}  // namespace nolm::core::net::socket_addr

namespace nolm::core::net {
using socket_addr::SocketAddr;
using socket_addr::SocketAddrV4;
using socket_addr::SocketAddrV6;
}  // namespace nolm::core::net

namespace nolm::core::fmt {
template <>
struct Display<net::SocketAddrV4> {
  static Result fmt(const net::SocketAddrV4& a, Formatter& f) {
    return net::socket_addr::display_socket_addr_v4(a, f);
  }
};
template <>
struct Debug<net::SocketAddrV4> : Display<net::SocketAddrV4> {};
template <>
struct Display<net::SocketAddrV6> {
  static Result fmt(const net::SocketAddrV6& a, Formatter& f) {
    return net::socket_addr::display_socket_addr_v6(a, f);
  }
};
template <>
struct Debug<net::SocketAddrV6> : Display<net::SocketAddrV6> {};
template <>
struct Display<net::SocketAddr> {
  static Result fmt(const net::SocketAddr& a, Formatter& f) {
    return a.is_ipv4() ? net::socket_addr::display_socket_addr_v4(a.v4(), f)
                       : net::socket_addr::display_socket_addr_v6(a.v6(), f);
  }
};
template <>
struct Debug<net::SocketAddr> : Display<net::SocketAddr> {};
}  // namespace nolm::core::fmt
