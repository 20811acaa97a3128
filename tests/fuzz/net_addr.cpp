// IP and socket address parsing and text forms.
//
// Any text: every parser answers without faulting, the bytes and text
// entry points agree, and the combined parsers (`IpAddr`, `SocketAddr`)
// accept exactly what one of their alternatives accepts. A parsed value
// prints to a text that parses back to the same value and prints the same
// again; padded output is the same text with the fill in front.
//
// Judged by glibc: an IP address text is accepted exactly when inet_pton
// accepts it, with the same octets, and an IPv6 address prints as
// inet_ntop prints it, except for the one intended difference: glibc
// writes a dotted IPv4 tail for IPv4-compatible addresses (::1.2.3.4),
// where this library writes the dotted tail only for IPv4-mapped ones
// (::ffff:1.2.3.4). Socket addresses are judged by splitting the text
// by hand, the address part by inet_pton, the port and scope id as
// decimal numbers (leading zeros allowed) within 16 and 32 bits.
#include <arpa/inet.h>
#include <string.h>

#include <string>

#include "core/src/net/mod.h"
#include "fuzz/fuzz.h"
#include "lang/prelude.h"

namespace {

namespace fmt = nolm::core::fmt;
using nolm::Slice;
using nolm::u16;
using nolm::u32;
using nolm::u8;
using nolm::core::net::AddrKind;
using nolm::core::net::IpAddr;
using nolm::core::net::Ipv4Addr;
using nolm::core::net::Ipv6Addr;
using nolm::core::net::SocketAddr;
using nolm::core::net::SocketAddrV4;
using nolm::core::net::SocketAddrV6;

struct AppendWriter {
  std::string out;
  fmt::Result write_str(nolm::Str s) {
    out.append(s.ptr, s.len);
    return fmt::ok();
  }
};

template <class T>
std::string show(const T& v) {
  AppendWriter w;
  FUZZ_CHECK(fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{}", v)).is_ok());
  return w.out;
}
template <class T>
std::string show_padded(const T& v) {
  AppendWriter w;
  FUZZ_CHECK(fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{:*>64}", v)).is_ok());
  return w.out;
}

Slice<const u8> bytes_of(const std::string& s) {
  return Slice<const u8>(reinterpret_cast<const u8*>(s.data()), s.size());
}

bool is_ascii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Parses `text` as T through both entry points, which must agree; the
// error names the kind asked for. A value prints, reads back, prints the
// same, and pads to the same text.
template <class T>
auto parse(const std::string& text, AddrKind kind) {
  auto r = T::parse_ascii(bytes_of(text));
  if (is_ascii(text)) {
    auto s = T::from_str(nolm::Str(text.data(), text.size()));
    FUZZ_CHECK(s.is_ok() == r.is_ok(), "from_str and parse_ascii disagree on \"" + text + "\"");
    if (s.is_ok()) FUZZ_CHECK(s.value() == r.value(), text);
  }
  if (r.is_err()) {
    FUZZ_CHECK(r.error().kind == kind, "wrong error kind for \"" + text + "\"");
    return r;
  }
  const std::string printed = show(r.value());
  auto again = T::parse_ascii(bytes_of(printed));
  FUZZ_CHECK(again.is_ok(), "\"" + text + "\" prints as \"" + printed + "\", which does not parse");
  FUZZ_CHECK(again.value() == r.value(),
             "\"" + text + "\" prints as \"" + printed + "\", which parses to another value");
  FUZZ_CHECK(show(again.value()) == printed, "the text form of \"" + printed + "\" is not stable");
  const std::string padded = show_padded(r.value());
  FUZZ_CHECK(padded.size() >= printed.size() &&
                 padded.compare(padded.size() - printed.size(), printed.size(), printed) == 0 &&
                 padded.find_first_not_of('*') == (printed.size() >= 64 ? 0 : 64 - printed.size()),
             "padded \"" + printed + "\" as \"" + padded + "\"");
  return r;
}

std::string glibc_ntop6(const Ipv6Addr& a) {
  char buf[INET6_ADDRSTRLEN];
  FUZZ_CHECK(inet_ntop(AF_INET6, a.octets(), buf, sizeof buf) != nullptr);
  return buf;
}

// A decimal number of at least one digit, leading zeros allowed, at most
// `max`.
bool decimal(const std::string& s, unsigned long long max, unsigned long long* out) {
  if (s.empty()) return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
    if (v > max) return false;
  }
  *out = v;
  return true;
}

bool pton4(const std::string& s, u8 out[4]) {
  return s.find('\0') == std::string::npos && inet_pton(AF_INET, s.c_str(), out) == 1;
}
bool pton6(const std::string& s, u8 out[16]) {
  return s.find('\0') == std::string::npos && inet_pton(AF_INET6, s.c_str(), out) == 1;
}

void check_ip(const std::string& text) {
  const std::string ctx = "\"" + text + "\"";
  auto v4 = parse<Ipv4Addr>(text, AddrKind::Ipv4);
  auto v6 = parse<Ipv6Addr>(text, AddrKind::Ipv6);
  auto ip = parse<IpAddr>(text, AddrKind::Ip);

  u8 g4[4], g6[16];
  const bool glibc4 = pton4(text, g4);
  const bool glibc6 = pton6(text, g6);
  FUZZ_CHECK(v4.is_ok() == glibc4,
             ctx + (glibc4 ? " is IPv4 for inet_pton only" : " is IPv4 here only"));
  FUZZ_CHECK(v6.is_ok() == glibc6,
             ctx + (glibc6 ? " is IPv6 for inet_pton only" : " is IPv6 here only"));
  if (glibc4) FUZZ_CHECK(memcmp(v4.value().octets(), g4, 4) == 0, ctx + ": other octets");
  if (glibc6) FUZZ_CHECK(memcmp(v6.value().octets(), g6, 16) == 0, ctx + ": other octets");

  FUZZ_CHECK(ip.is_ok() == (v4.is_ok() || v6.is_ok()), ctx + ": IpAddr");
  if (v4.is_ok()) FUZZ_CHECK(ip.value() == IpAddr(v4.value()), ctx);
  if (v6.is_ok()) FUZZ_CHECK(ip.value() == IpAddr(v6.value()), ctx);

  if (v6.is_ok()) {
    const Ipv6Addr& a = v6.value();
    const std::string ours = show(a), theirs = glibc_ntop6(a);
    const bool dotted_compat = !a.is_ipv4_mapped() && theirs.find('.') != std::string::npos;
    if (!dotted_compat)
      FUZZ_CHECK(ours == theirs, ctx + ": prints \"" + ours + "\", inet_ntop \"" + theirs + "\"");
  }
  if (v4.is_ok()) {
    char buf[INET_ADDRSTRLEN];
    FUZZ_CHECK(inet_ntop(AF_INET, v4.value().octets(), buf, sizeof buf) != nullptr);
    FUZZ_CHECK(show(v4.value()) == buf, ctx);
  }
}

void check_socket(const std::string& text) {
  const std::string ctx = "\"" + text + "\"";
  auto s4 = parse<SocketAddrV4>(text, AddrKind::SocketV4);
  auto s6 = parse<SocketAddrV6>(text, AddrKind::SocketV6);
  auto sa = parse<SocketAddr>(text, AddrKind::Socket);

  // The IPv4 form: address ":" port.
  {
    const size_t colon = text.rfind(':');
    u8 ip[4];
    unsigned long long port = 0;
    const bool want = colon != std::string::npos && pton4(text.substr(0, colon), ip) &&
                      decimal(text.substr(colon + 1), 65535, &port);
    FUZZ_CHECK(s4.is_ok() == want, ctx + ": SocketAddrV4");
    if (want) {
      FUZZ_CHECK(memcmp(s4.value().ip().octets(), ip, 4) == 0 && s4.value().port() == port, ctx);
    }
  }
  // The IPv6 form: "[" address ("%" scope)? "]:" port.
  {
    bool want = false;
    u8 ip[16];
    unsigned long long port = 0, scope = 0;
    const size_t close = text.rfind("]:");
    if (!text.empty() && text[0] == '[' && close != std::string::npos) {
      std::string inner = text.substr(1, close - 1);
      const size_t pct = inner.find('%');
      bool scope_ok = true;
      if (pct != std::string::npos) {
        scope_ok = decimal(inner.substr(pct + 1), 0xffffffffull, &scope);
        inner.resize(pct);
      }
      want = scope_ok && pton6(inner, ip) && decimal(text.substr(close + 2), 65535, &port);
    }
    FUZZ_CHECK(s6.is_ok() == want, ctx + ": SocketAddrV6");
    if (want) {
      const SocketAddrV6& v = s6.value();
      FUZZ_CHECK(memcmp(v.ip().octets(), ip, 16) == 0 && v.port() == port &&
                     v.scope_id() == scope && v.flowinfo() == 0,
                 ctx);
    }
  }
  FUZZ_CHECK(sa.is_ok() == (s4.is_ok() || s6.is_ok()), ctx + ": SocketAddr");
  if (s4.is_ok()) FUZZ_CHECK(sa.value() == SocketAddr(s4.value()), ctx);
  if (s6.is_ok()) FUZZ_CHECK(sa.value() == SocketAddr(s6.value()), ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_ip(text);
  check_socket(text);

  // Any 16 bytes are an address: its text reads back to it (the printer
  // meets addresses that parsing rarely makes, such as long zero runs in
  // odd places).
  if (size >= 16) {
    u8 o[16];
    memcpy(o, data, 16);
    const Ipv6Addr a(o);
    const std::string s = show(a);
    auto back = Ipv6Addr::parse_ascii(bytes_of(s));
    FUZZ_CHECK(back.is_ok() && back.value() == a, "\"" + s + "\" does not read back");
    const std::string theirs = glibc_ntop6(a);
    if (a.is_ipv4_mapped() || theirs.find('.') == std::string::npos)
      FUZZ_CHECK(s == theirs, "prints \"" + s + "\", inet_ntop \"" + theirs + "\"");
    const SocketAddrV6 sa(a, u16(data[0] << 8 | data[1]), 0, u32(data[2]) << 24 | data[3]);
    auto sback = SocketAddrV6::parse_ascii(bytes_of(show(sa)));
    FUZZ_CHECK(sback.is_ok() && sback.value() == sa, show(sa));
  }
  return 0;
}
