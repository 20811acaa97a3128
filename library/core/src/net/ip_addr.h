// IP addresses: `Ipv4Addr` (4 octets), `Ipv6Addr` (16 octets) and `IpAddr`,
// one of the two.
//
// Octets are kept in network order: the first octet is the leftmost one in
// the text form, and an IPv6 address is eight big-endian 16-bit groups.
//
// Text forms (Display; Debug is the same):
//   Ipv4Addr  four decimal octets joined by '.'             127.0.0.1
//   Ipv6Addr  IPv4-mapped addresses (::ffff:a.b.c.d) keep the dotted tail;
//             otherwise lower-case hex groups without leading zeros, the
//             longest run of two or more zero groups (the leftmost of equal
//             runs) written as "::"                          ::1:0:0:1:0:0
// With a width or precision the form is rendered into a `DisplayBuffer` of
// the largest form's size (15 and 39 bytes) and padded as one text;
// without, it goes straight to the output.
//
// Parsing (`from_str` on text, `parse_ascii` on bytes) is the grammar of
// parser.h; a text that is not exactly one address is an `AddrParseError`
// of the requested kind.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/net/addr_parse_error.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::core::net::ip_addr {

class Ipv6Addr;

class Ipv4Addr {
 public:
  static const Ipv4Addr LOCALHOST;    // 127.0.0.1
  static const Ipv4Addr UNSPECIFIED;  // 0.0.0.0
  static const Ipv4Addr BROADCAST;    // 255.255.255.255

  constexpr Ipv4Addr() : octets_{0, 0, 0, 0} {}
  constexpr Ipv4Addr(u8 a, u8 b, u8 c, u8 d) : octets_{a, b, c, d} {}
  constexpr explicit Ipv4Addr(const u8 (&octets)[4])
      : octets_{octets[0], octets[1], octets[2], octets[3]} {}

  // The address as a host-order number: a.b.c.d is a << 24 | ... | d.
  static constexpr Ipv4Addr from_bits(u32 bits) {
    return Ipv4Addr(u8(bits >> 24), u8(bits >> 16), u8(bits >> 8), u8(bits));
  }
  constexpr u32 to_bits() const {
    return u32(octets_[0]) << 24 | u32(octets_[1]) << 16 | u32(octets_[2]) << 8 | octets_[3];
  }
  constexpr const u8 (&octets() const)[4] { return octets_; }

  NOLM_API static result::Result<Ipv4Addr, AddrParseError> from_str(Str text);
  NOLM_API static result::Result<Ipv4Addr, AddrParseError> parse_ascii(Slice<const u8> bytes);

  constexpr bool is_unspecified() const { return to_bits() == 0; }
  constexpr bool is_loopback() const { return octets_[0] == 127; }
  constexpr bool is_multicast() const { return (octets_[0] & 0xf0) == 224; }
  constexpr bool is_broadcast() const { return to_bits() == 0xffff'ffffu; }

  // ::a.b.c.d and ::ffff:a.b.c.d.
  constexpr Ipv6Addr to_ipv6_compatible() const;
  constexpr Ipv6Addr to_ipv6_mapped() const;

  // Octet-wise OR / AND.
  constexpr Ipv4Addr& operator|=(const Ipv4Addr& rhs) {
    for (int i = 0; i < 4; ++i) octets_[i] |= rhs.octets_[i];
    return *this;
  }
  constexpr Ipv4Addr& operator&=(const Ipv4Addr& rhs) {
    for (int i = 0; i < 4; ++i) octets_[i] &= rhs.octets_[i];
    return *this;
  }
  friend constexpr Ipv4Addr operator|(Ipv4Addr a, const Ipv4Addr& b) { return a |= b; }
  friend constexpr Ipv4Addr operator&(Ipv4Addr a, const Ipv4Addr& b) { return a &= b; }
  friend constexpr Ipv4Addr operator~(const Ipv4Addr& a) { return from_bits(~a.to_bits()); }

  friend constexpr bool operator==(const Ipv4Addr& a, const Ipv4Addr& b) {
    return a.to_bits() == b.to_bits();
  }
  friend constexpr bool operator<(const Ipv4Addr& a, const Ipv4Addr& b) {
    return a.to_bits() < b.to_bits();
  }

 private:
  u8 octets_[4];
};
static_assert(sizeof(Ipv4Addr) == 4 && alignof(Ipv4Addr) == 1);

inline constexpr Ipv4Addr Ipv4Addr::LOCALHOST = Ipv4Addr(127, 0, 0, 1);
inline constexpr Ipv4Addr Ipv4Addr::UNSPECIFIED = Ipv4Addr(0, 0, 0, 0);
inline constexpr Ipv4Addr Ipv4Addr::BROADCAST = Ipv4Addr(255, 255, 255, 255);

class Ipv6Addr {
 public:
  static const Ipv6Addr LOCALHOST;    // ::1
  static const Ipv6Addr UNSPECIFIED;  // ::

  constexpr Ipv6Addr() : octets_{} {}
  // From the eight 16-bit groups, leftmost first.
  constexpr Ipv6Addr(u16 a, u16 b, u16 c, u16 d, u16 e, u16 f, u16 g, u16 h) : octets_{} {
    const u16 groups[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) {
      octets_[2 * i] = u8(groups[i] >> 8);
      octets_[2 * i + 1] = u8(groups[i]);
    }
  }
  constexpr explicit Ipv6Addr(const u8 (&octets)[16]) : octets_{} {
    for (int i = 0; i < 16; ++i) octets_[i] = octets[i];
  }
  static constexpr Ipv6Addr from_segments(const u16 (&groups)[8]) {
    return Ipv6Addr(groups[0], groups[1], groups[2], groups[3], groups[4], groups[5], groups[6],
                    groups[7]);
  }

  constexpr const u8 (&octets() const)[16] { return octets_; }
  // Group `i` (0 to 7), big-endian.
  constexpr u16 segment(usize i) const { return u16(octets_[2 * i] << 8 | octets_[2 * i + 1]); }
  constexpr u128 to_bits() const {
    u128 bits = 0;
    for (int i = 0; i < 16; ++i) bits = bits << 8 | octets_[i];
    return bits;
  }
  static constexpr Ipv6Addr from_bits(u128 bits) {
    u8 o[16] = {};
    for (int i = 15; i >= 0; --i) {
      o[i] = u8(bits);
      bits >>= 8;
    }
    return Ipv6Addr(o);
  }

  NOLM_API static result::Result<Ipv6Addr, AddrParseError> from_str(Str text);
  NOLM_API static result::Result<Ipv6Addr, AddrParseError> parse_ascii(Slice<const u8> bytes);

  constexpr bool is_unspecified() const { return to_bits() == 0; }
  constexpr bool is_loopback() const { return to_bits() == 1; }
  constexpr bool is_multicast() const { return octets_[0] == 0xff; }
  // The IPv4 address of an IPv4-mapped address (::ffff:a.b.c.d), if it is one.
  constexpr bool is_ipv4_mapped() const {
    for (int i = 0; i < 10; ++i) {
      if (octets_[i] != 0) return false;
    }
    return octets_[10] == 0xff && octets_[11] == 0xff;
  }
  constexpr Ipv4Addr ipv4_tail() const {
    return Ipv4Addr(octets_[12], octets_[13], octets_[14], octets_[15]);
  }

  constexpr Ipv6Addr& operator|=(const Ipv6Addr& rhs) {
    for (int i = 0; i < 16; ++i) octets_[i] |= rhs.octets_[i];
    return *this;
  }
  constexpr Ipv6Addr& operator&=(const Ipv6Addr& rhs) {
    for (int i = 0; i < 16; ++i) octets_[i] &= rhs.octets_[i];
    return *this;
  }
  friend constexpr Ipv6Addr operator|(Ipv6Addr a, const Ipv6Addr& b) { return a |= b; }
  friend constexpr Ipv6Addr operator&(Ipv6Addr a, const Ipv6Addr& b) { return a &= b; }
  friend constexpr Ipv6Addr operator~(const Ipv6Addr& a) { return from_bits(~a.to_bits()); }

  friend constexpr bool operator==(const Ipv6Addr& a, const Ipv6Addr& b) {
    for (int i = 0; i < 16; ++i) {
      if (a.octets_[i] != b.octets_[i]) return false;
    }
    return true;
  }
  friend constexpr bool operator<(const Ipv6Addr& a, const Ipv6Addr& b) {
    return a.to_bits() < b.to_bits();
  }

 private:
  u8 octets_[16];
};
static_assert(sizeof(Ipv6Addr) == 16 && alignof(Ipv6Addr) == 1);

inline constexpr Ipv6Addr Ipv6Addr::LOCALHOST = Ipv6Addr(0, 0, 0, 0, 0, 0, 0, 1);
inline constexpr Ipv6Addr Ipv6Addr::UNSPECIFIED = Ipv6Addr();

constexpr Ipv6Addr Ipv4Addr::to_ipv6_compatible() const {
  const u8 o[16] = {0, 0, 0, 0, 0,          0,          0,          0,
                    0, 0, 0, 0, octets_[0], octets_[1], octets_[2], octets_[3]};
  return Ipv6Addr(o);
}
constexpr Ipv6Addr Ipv4Addr::to_ipv6_mapped() const {
  const u8 o[16] = {0, 0, 0,    0,    0,          0,          0,          0,
                    0, 0, 0xff, 0xff, octets_[0], octets_[1], octets_[2], octets_[3]};
  return Ipv6Addr(o);
}

// One of the two address versions.
class IpAddr {
 public:
  enum class Tag : u8 { V4 = 0, V6 = 1 };

  // The storage is cleared first so that copies of a V4 value never read
  // unset bytes.
  constexpr IpAddr() : tag_(Tag::V4), v6_() { v4_ = Ipv4Addr(); }
  constexpr IpAddr(const Ipv4Addr& a) : tag_(Tag::V4), v6_() { v4_ = a; }
  constexpr IpAddr(const Ipv6Addr& a) : tag_(Tag::V6), v6_(a) {}
  static constexpr IpAddr V4(const Ipv4Addr& a) { return IpAddr(a); }
  static constexpr IpAddr V6(const Ipv6Addr& a) { return IpAddr(a); }

  NOLM_API static result::Result<IpAddr, AddrParseError> from_str(Str text);
  NOLM_API static result::Result<IpAddr, AddrParseError> parse_ascii(Slice<const u8> bytes);

  constexpr Tag tag() const { return tag_; }
  constexpr bool is_ipv4() const { return tag_ == Tag::V4; }
  constexpr bool is_ipv6() const { return tag_ == Tag::V6; }
  // The variant's address; asking for the other variant is a caller error.
  constexpr const Ipv4Addr& v4() const { return v4_; }
  constexpr const Ipv6Addr& v6() const { return v6_; }

  constexpr bool is_unspecified() const {
    return is_ipv4() ? v4_.is_unspecified() : v6_.is_unspecified();
  }
  constexpr bool is_loopback() const { return is_ipv4() ? v4_.is_loopback() : v6_.is_loopback(); }
  constexpr bool is_multicast() const {
    return is_ipv4() ? v4_.is_multicast() : v6_.is_multicast();
  }

  friend constexpr bool operator==(const IpAddr& a, const IpAddr& b) {
    if (a.tag_ != b.tag_) return false;
    return a.is_ipv4() ? a.v4_ == b.v4_ : a.v6_ == b.v6_;
  }

 private:
  Tag tag_;
  union {
    Ipv4Addr v4_;
    Ipv6Addr v6_;
  };
};
static_assert(sizeof(IpAddr) == 17);

// The forms described at the top of this file.
NOLM_API fmt::Result display_ipv4(const Ipv4Addr& a, fmt::Formatter& f);
NOLM_API fmt::Result display_ipv6(const Ipv6Addr& a, fmt::Formatter& f);

// Unpadded renderers: write the form into `out` (at least 15 / 39 bytes)
// and return its length.
NOLM_API usize render_ipv4(const Ipv4Addr& a, char* out);
NOLM_API usize render_ipv6(const Ipv6Addr& a, char* out);

// The longest text forms.
inline constexpr usize IPV4_TEXT_MAX = 15;  // 255.255.255.255
inline constexpr usize IPV6_TEXT_MAX = 39;  // ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff

}  // namespace nolm::core::net::ip_addr

namespace nolm::core::net {
using ip_addr::IpAddr;
using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;
}  // namespace nolm::core::net

namespace nolm::core::fmt {
template <>
struct Display<net::Ipv4Addr> {
  static Result fmt(const net::Ipv4Addr& a, Formatter& f) {
    return net::ip_addr::display_ipv4(a, f);
  }
};
template <>
struct Debug<net::Ipv4Addr> : Display<net::Ipv4Addr> {};
template <>
struct Display<net::Ipv6Addr> {
  static Result fmt(const net::Ipv6Addr& a, Formatter& f) {
    return net::ip_addr::display_ipv6(a, f);
  }
};
template <>
struct Debug<net::Ipv6Addr> : Display<net::Ipv6Addr> {};
template <>
struct Display<net::IpAddr> {
  static Result fmt(const net::IpAddr& a, Formatter& f) {
    return a.is_ipv4() ? net::ip_addr::display_ipv4(a.v4(), f)
                       : net::ip_addr::display_ipv6(a.v6(), f);
  }
};
template <>
struct Debug<net::IpAddr> : Display<net::IpAddr> {};
}  // namespace nolm::core::fmt
