// The address parser (grammar in parser.h). Everything here is inlined into
// the public entry points at the bottom, one per address type and input
// form, so a parse is a handful of tight byte loops.
#include "core/src/net/parser.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "core/src/option.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"

namespace nolm::core::net::parser {

namespace {

using result::Result;

// A cursor over bytes it does not own, which must outlive it. The grammar's readers nest: an outer
// read that fails also undoes the inner reads that had succeeded.
class Parser {
 public:
  Parser(const u8* begin, usize len) : pos_(begin), end_(begin + len) {}

  bool is_eof() const { return pos_ == end_; }

  // Runs `f`; when it yields nothing the position is restored.
  template <class F>
  auto read_atomically(F&& f) -> decltype(f(*this)) {
    // Each nesting level keeps its own start, so for "1.2.x" the octets already read as 1 and 2
    // are given back when the third fails.
    const u8* saved = pos_;
    auto r = f(*this);
    if (r.is_none()) pos_ = saved;
    return r;
  }

  bool read_given_char(char c) {
    if (pos_ != end_ && *pos_ == u8(c)) {
      ++pos_;
      return true;
    }
    return false;
  }

  // The value of the next byte as a digit of `radix`, consuming it; -1 (and
  // nothing consumed) when it is not one.
  int read_digit(u32 radix) {
    if (pos_ == end_) return -1;
    u32 c = *pos_;
    u32 d;
    // The subtraction is unsigned, so a byte below '0' wraps to a huge value and one comparison
    // checks both ends of the range.
    if (c - '0' < 10) {
      d = c - '0';
    } else if (radix > 10) {
      u32 lower = c | 0x20;
      if (lower - 'a' < 26) {
        d = lower - 'a' + 10;
      } else {
        return -1;
      }
    } else {
      return -1;
    }
    // Letters are accepted up to 'z' above, so radix 16 turns 'g' into 16 and rejects it here,
    // before anything is consumed.
    if (d >= radix) return -1;
    ++pos_;
    return int(d);
  }

  // See the table in parser.h. `T` is the field's width.
  template <class T>
  Option<T> read_number(u32 radix, u32 max_digits, bool allow_zero_prefix) {
    if (NOLM_UNLIKELY(radix < 2 || radix > 36)) invalid_radix_panic(radix);
    return read_atomically([&](Parser& p) -> Option<T> {
      T value = 0;
      u32 count = 0;
      // Looked up before the loop moves the position; a zero counts as a prefix only if more
      // digits follow, which `count` settles below.
      bool leading_zero = p.pos_ != p.end_ && *p.pos_ == '0';
      for (;;) {
        int d = p.read_digit(radix);
        if (d < 0) break;
        if (max_digits != 0) {
          ++count;
          if (count > max_digits) return None;
        } else {
          ++count;
        }
        // The checks run in `T` itself, so the type sets the limit: for u8, "256" reaches 25, then
        // 250, and adding 6 overflows.
        if (__builtin_mul_overflow(value, T(radix), &value)) return None;
        if (__builtin_add_overflow(value, T(d), &value)) return None;
      }
      if (count == 0) return None;
      if (!allow_zero_prefix && leading_zero && count > 1) return None;
      return value;
    });
  }

  Option<Ipv4Addr> read_ipv4_addr() {
    return read_atomically([](Parser& p) -> Option<Ipv4Addr> {
      u8 o[4];
      for (int i = 0; i < 4; ++i) {
        if (i > 0 && !p.read_given_char('.')) return None;
        Option<u8> n = p.read_number<u8>(10, 3, false);
        if (n.is_none()) return None;
        o[i] = *n;
      }
      return Ipv4Addr(o);
    });
  }

  // How many slots `read_groups` filled, and whether the last two came from a dotted IPv4 address,
  // after which no further group may follow.
  struct Groups {
    usize count;
    bool ends_in_ipv4;
  };

  // Reads up to `limit` groups into `groups`.
  Groups read_groups(u16* groups, usize limit) {
    for (usize i = 0; i < limit; ++i) {
      if (i + 1 < limit) {
        // Separator and address are one atomic read, so when "1:2" turns out not to hold a dotted
        // address, the ':' is given back for the hexadecimal attempt below.
        Option<Ipv4Addr> v4 = read_atomically([&](Parser& p) -> Option<Ipv4Addr> {
          if (i > 0 && !p.read_given_char(':')) return None;
          return p.read_ipv4_addr();
        });
        if (v4.is_some()) {
          const u8(&o)[4] = v4->octets();
          groups[i] = u16(o[0] << 8 | o[1]);
          groups[i + 1] = u16(o[2] << 8 | o[3]);
          return Groups{i + 2, true};
        }
      }
      // At "1::2" the first ':' is taken but no digit follows it, so this read restores it and the
      // list ends with both colons unread, which `read_ipv6_addr` relies on.
      Option<u16> group = read_atomically([&](Parser& p) -> Option<u16> {
        if (i > 0 && !p.read_given_char(':')) return None;
        return p.read_number<u16>(16, 4, true);
      });
      if (group.is_none()) return Groups{i, false};
      groups[i] = *group;
    }
    return Groups{limit, false};
  }

  Option<Ipv6Addr> read_ipv6_addr() {
    return read_atomically([](Parser& p) -> Option<Ipv6Addr> {
      u16 head[8] = {};
      Groups h = p.read_groups(head, 8);
      // Full length is tested before the IPv4 ending, since six groups plus a dotted address
      // validly fill all eight slots.
      if (h.count == 8) return Ipv6Addr::from_segments(head);
      if (h.ends_in_ipv4) return None;
      if (!p.read_given_char(':') || !p.read_given_char(':')) return None;
      u16 tail[7] = {};
      // At most 7, because the "::" claims one slot. For "1::2:3" the head count is 1, the limit
      // 6, and the two tail groups land in slots 6 and 7.
      usize limit = 8 - (h.count + 1);
      Groups t = p.read_groups(tail, limit);
      // Head groups, zeros, then the tail at the end.
      for (usize i = 0; i < t.count; ++i) head[8 - t.count + i] = tail[i];
      return Ipv6Addr::from_segments(head);
    });
  }

  Option<IpAddr> read_ip_addr() {
    Option<Ipv4Addr> v4 = read_ipv4_addr();
    if (v4.is_some()) return IpAddr(*v4);
    Option<Ipv6Addr> v6 = read_ipv6_addr();
    if (v6.is_some()) return IpAddr(*v6);
    return None;
  }

  Option<u16> read_port() {
    return read_atomically([](Parser& p) -> Option<u16> {
      if (!p.read_given_char(':')) return None;
      // No digit maximum, so "00080" is port 80 and "65536" fails by overflowing u16.
      return p.read_number<u16>(10, 0, true);
    });
  }

  Option<u32> read_scope_id() {
    return read_atomically([](Parser& p) -> Option<u32> {
      if (!p.read_given_char('%')) return None;
      return p.read_number<u32>(10, 0, true);
    });
  }

  Option<SocketAddrV4> read_socket_addr_v4() {
    return read_atomically([](Parser& p) -> Option<SocketAddrV4> {
      Option<Ipv4Addr> ip = p.read_ipv4_addr();
      if (ip.is_none()) return None;
      Option<u16> port = p.read_port();
      if (port.is_none()) return None;
      return SocketAddrV4(*ip, *port);
    });
  }

  Option<SocketAddrV6> read_socket_addr_v6() {
    return read_atomically([](Parser& p) -> Option<SocketAddrV6> {
      if (!p.read_given_char('[')) return None;
      Option<Ipv6Addr> ip = p.read_ipv6_addr();
      if (ip.is_none()) return None;
      // A missing scope becomes 0. A malformed one such as "%x" also yields 0 here, but its '%'
      // stays unread and the ']' check rejects the text.
      u32 scope_id = p.read_scope_id().unwrap_or(0);
      if (!p.read_given_char(']')) return None;
      Option<u16> port = p.read_port();
      if (port.is_none()) return None;
      return SocketAddrV6(*ip, *port, 0, scope_id);
    });
  }

  Option<SocketAddr> read_socket_addr() {
    Option<SocketAddrV4> v4 = read_socket_addr_v4();
    if (v4.is_some()) return SocketAddr(*v4);
    Option<SocketAddrV6> v6 = read_socket_addr_v6();
    if (v6.is_some()) return SocketAddr(*v6);
    return None;
  }

 private:
  const u8* pos_;
  const u8* end_;
};

// One whole parse: the value when `read` consumed everything.
template <class T, class F>
Result<T, AddrParseError> parse_with(Slice<const u8> bytes, AddrKind kind, F&& read) {
  Parser p(bytes.ptr, bytes.len);
  Option<T> r = read(p);
  if (r.is_some() && p.is_eof()) return Ok(*r);
  return Err(AddrParseError{kind});
}

Slice<const u8> bytes_of(Str s) {
  return Slice<const u8>(s.bytes(), s.len);
}

}  // namespace

void invalid_radix_panic(u32 radix, const Location& loc) {
  core::panicking::panic_fmt(
      NOLM_FORMAT_ARGS("radix must lie in the range `[2, 36]` - found {}", radix), loc);
}

Str AddrParseError::description() const {
  switch (kind) {
    case AddrKind::Ip:
      return "invalid IP address syntax";
    case AddrKind::Ipv4:
      return "invalid IPv4 address syntax";
    case AddrKind::Ipv6:
      return "invalid IPv6 address syntax";
    case AddrKind::Socket:
      return "invalid socket address syntax";
    case AddrKind::SocketV4:
      return "invalid IPv4 socket address syntax";
    case AddrKind::SocketV6:
      return "invalid IPv6 socket address syntax";
  }
  return "invalid IP address syntax";
}

fmt::Result debug_addr_parse_error(const AddrParseError& e, fmt::Formatter& f) {
  // Indexed by the numeric value of `kind`, so the order must follow the `AddrKind` enumerators.
  static constexpr Str NAMES[] = {"Ip", "Ipv4", "Ipv6", "Socket", "SocketV4", "SocketV6"};
  u8 k = u8(e.kind);
  Str name = k < 6 ? NAMES[k] : Str("Ip");
  NOLM_TRY(f.write_str("AddrParseError("));
  NOLM_TRY(f.write_str(name));
  return f.write_str(")");
}

}  // namespace nolm::core::net::parser

namespace nolm::core::net {

using parser::AddrKind;
using parser::parse_with;
using parser::Parser;
using result::Result;

// Defines both entry points of one address type. The lambda names the reader, `from_str` only
// views the text as bytes, and both report the same `kind`, which has to fit `Type`.
#define NOLM_NET_PARSE_ENTRY(Type, kind, reader)                                \
  Result<Type, AddrParseError> Type::parse_ascii(Slice<const u8> bytes) {       \
    return parse_with<Type>(bytes, kind, [](Parser& p) { return p.reader(); }); \
  }                                                                             \
  Result<Type, AddrParseError> Type::from_str(Str text) {                       \
    return parse_ascii(parser::bytes_of(text));                                 \
  }

NOLM_NET_PARSE_ENTRY(Ipv4Addr, AddrKind::Ipv4, read_ipv4_addr)
NOLM_NET_PARSE_ENTRY(Ipv6Addr, AddrKind::Ipv6, read_ipv6_addr)
NOLM_NET_PARSE_ENTRY(IpAddr, AddrKind::Ip, read_ip_addr)
NOLM_NET_PARSE_ENTRY(SocketAddrV4, AddrKind::SocketV4, read_socket_addr_v4)
NOLM_NET_PARSE_ENTRY(SocketAddrV6, AddrKind::SocketV6, read_socket_addr_v6)
NOLM_NET_PARSE_ENTRY(SocketAddr, AddrKind::Socket, read_socket_addr)

#undef NOLM_NET_PARSE_ENTRY

}  // namespace nolm::core::net
