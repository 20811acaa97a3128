// IP and socket address parsing and text forms: the cases that pin the
// grammar down, and a differential run against glibc's inet_pton/inet_ntop.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/src/net/mod.h"
#include "support/panic_message.h"
#include "support/string_writer.h"

namespace {

using nolm::Str;
using nolm::core::net::AddrKind;
using nolm::core::net::AddrParseError;
using nolm::core::net::IpAddr;
using nolm::core::net::Ipv4Addr;
using nolm::core::net::Ipv6Addr;
using nolm::core::net::SocketAddr;
using nolm::core::net::SocketAddrV4;
using nolm::core::net::SocketAddrV6;

// Passes the length along explicitly, so a NUL byte inside the text would reach the parser instead
// of ending the text early.
Str S(const std::string& s) {
  return Str(s.data(), s.size());
}

template <class T>
std::string show(const T& v) {
  return NOLM_TEST_FORMAT("{}", v);
}

// Parses `text` as T and prints it back; "ERR <kind>" when it fails.
template <class T>
std::string round_trip(const std::string& text) {
  // A success is printed back, so callers compare against the form the library writes and not the
  // input: "0001:00AB:0:0:0:0:0:0" comes back as "1:ab::". A failure carries the number of its
  // AddrKind, which lets the table check which parser reported it.
  auto r = T::from_str(S(text));
  if (r.is_err()) return "ERR " + std::to_string(int(r.error().kind));
  return show(r.value());
}

struct Case {
  const char* text;
  const char* ipv4;
  const char* ipv6;
  const char* ip;
  const char* sock;
};

// One row per text: what each parser makes of it ("-" for failure).
TEST(AddrParse, TableOfTextsAcrossEveryParser) {
  // The IPv6 rows also fix how zeros are shortened on output. The longest run of zero groups
  // becomes "::", so 1:0:0:1:0:0:0:1 gives 1:0:0:1::1. Between equal runs the first wins, as in
  // 0:0:1:0:0:1:0:0. A single zero group is written out, although on input "::" may stand for just
  // one, as in 1:2:3:4:5:6:7::.
  const Case cases[] = {
      {"0.0.0.0", "0.0.0.0", "-", "0.0.0.0", "-"},
      {"127.0.0.1", "127.0.0.1", "-", "127.0.0.1", "-"},
      {"255.255.255.255", "255.255.255.255", "-", "255.255.255.255", "-"},
      {"192.168.001.1", "-", "-", "-", "-"},  // leading zero in an octet
      {"00.1.1.1", "-", "-", "-", "-"},
      {"256.1.1.1", "-", "-", "-", "-"},
      {"1.2.3", "-", "-", "-", "-"},
      {"1.2.3.4.5", "-", "-", "-", "-"},
      {"1.2.3.4 ", "-", "-", "-", "-"},
      {"1.2.3.1234", "-", "-", "-", "-"},
      {"", "-", "-", "-", "-"},
      {"::", "-", "::", "::", "-"},
      {"::1", "-", "::1", "::1", "-"},
      {"1:2:3:4:5:6:7::", "-", "1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0", "-"},
      {"::2:3:4:5:6:7:8", "-", "0:2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8", "-"},
      {"1:2:3:4:5:6:7:8", "-", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", "-"},
      {"1:2:3:4:5:6:7:8:9", "-", "-", "-", "-"},
      {"1::2::3", "-", "-", "-", "-"},
      {":::", "-", "-", "-", "-"},
      {"1:2:3:4:5:6:7:8::", "-", "-", "-", "-"},
      {"0:0:1:0:0:1:0:0", "-", "::1:0:0:1:0:0", "::1:0:0:1:0:0", "-"},
      {"1:0:1:1:1:1:1:1", "-", "1:0:1:1:1:1:1:1", "1:0:1:1:1:1:1:1", "-"},
      {"1:0:0:1:0:0:0:1", "-", "1:0:0:1::1", "1:0:0:1::1", "-"},
      {"0001:00AB:0:0:0:0:0:0", "-", "1:ab::", "1:ab::", "-"},
      {"12345::", "-", "-", "-", "-"},
      {"::ffff:1.2.3.4", "-", "::ffff:1.2.3.4", "::ffff:1.2.3.4", "-"},
      {"::1.2.3.4", "-", "::102:304", "::102:304", "-"},
      {"1:2:3:4:5:6:1.2.3.4", "-", "1:2:3:4:5:6:102:304", "1:2:3:4:5:6:102:304", "-"},
      {"1.2.3.4::", "-", "-", "-", "-"},  // IPv4 part not at the end
      {"::1.2.3.4:5", "-", "-", "-", "-"},
      {"1:2:3:4:5:6:7:1.2.3.4", "-", "-", "-", "-"},
      {"1.2.3.4:0", "-", "-", "-", "1.2.3.4:0"},
      {"1.2.3.4:65535", "-", "-", "-", "1.2.3.4:65535"},
      {"1.2.3.4:65536", "-", "-", "-", "-"},
      {"1.2.3.4:", "-", "-", "-", "-"},
      {"1.2.3.4:+1", "-", "-", "-", "-"},
      {"[::1]:80", "-", "-", "-", "[::1]:80"},
      {"[::1%2]:80", "-", "-", "-", "[::1%2]:80"},
      {"[::1%4294967295]:80", "-", "-", "-", "[::1%4294967295]:80"},
      {"[::1%4294967296]:80", "-", "-", "-", "-"},
      {"[::1%]:80", "-", "-", "-", "-"},
      {"[::1]:65536", "-", "-", "-", "-"},
      {"[::1]", "-", "-", "-", "-"},
      {"::1:80", "-", "::1:80", "::1:80", "-"},
      {"[1.2.3.4]:80", "-", "-", "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto expect = [](const char* want, const std::string& got, int kind) {
      if (std::string(want) == "-") {
        EXPECT_EQ(got, "ERR " + std::to_string(kind));
      } else {
        EXPECT_EQ(got, want);
      }
    };
    // The last argument is the numeric AddrKind each parser reports: 0 for IpAddr, 1 for Ipv4Addr,
    // 2 for Ipv6Addr and 3 for SocketAddr. Reordering that enum breaks these numbers.
    expect(c.ipv4, round_trip<Ipv4Addr>(c.text), 1);
    expect(c.ipv6, round_trip<Ipv6Addr>(c.text), 2);
    expect(c.ip, round_trip<IpAddr>(c.text), 0);
    expect(c.sock, round_trip<SocketAddr>(c.text), 3);
  }
}

TEST(AddrParse, SocketFormsKeepPortsScopeAndVersion) {
  SocketAddrV6 v6 = SocketAddrV6::from_str("[fe80::1%7]:443").unwrap();
  EXPECT_EQ(v6.port(), 443);
  EXPECT_EQ(v6.scope_id(), 7u);
  // The text form has no place for the flow information, so a parsed address has zero there.
  EXPECT_EQ(v6.flowinfo(), 0u);
  EXPECT_EQ(v6.ip(), Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0, 1));
  // The parsers for a single version refuse a well-formed address of the other version, and report
  // their own kind and not the general Socket one.
  EXPECT_EQ(SocketAddrV4::from_str("[::1]:80").unwrap_err().kind, AddrKind::SocketV4);
  EXPECT_EQ(SocketAddrV6::from_str("1.2.3.4:80").unwrap_err().kind, AddrKind::SocketV6);
  SocketAddr a = SocketAddr::from_str("10.0.0.1:8080").unwrap();
  ASSERT_TRUE(a.is_ipv4());
  EXPECT_EQ(a.v4(), SocketAddrV4(Ipv4Addr(10, 0, 0, 1), 8080));
  // The byte form reads the same grammar, without requiring valid UTF-8
  // beyond the address itself.
  const nolm::u8 bytes[] = {'1', '.', '2', '.', '3', '.', '4'};
  EXPECT_EQ(Ipv4Addr::parse_ascii(nolm::Slice<const nolm::u8>(bytes, 7)).unwrap(),
            Ipv4Addr(1, 2, 3, 4));
  // The byte 0xff stands where the last octet needs a digit. It must give an ordinary parse error,
  // since this entry point takes raw bytes and not text.
  const nolm::u8 bad[] = {'1', '.', '2', '.', '3', '.', 0xff};
  EXPECT_TRUE(Ipv4Addr::parse_ascii(nolm::Slice<const nolm::u8>(bad, 7)).is_err());
}

TEST(AddrParseError, TextsArePaddedAndDebugNamesTheKind) {
  const char* texts[] = {
      "invalid IP address syntax",          "invalid IPv4 address syntax",
      "invalid IPv6 address syntax",        "invalid socket address syntax",
      "invalid IPv4 socket address syntax", "invalid IPv6 socket address syntax"};
  // Walks the enum by number, so this also pins the order of the kinds that the parser table
  // relies on.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(show(AddrParseError{AddrKind(k)}), texts[k]);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>30}", AddrParseError{AddrKind::Ipv4}),
            "   invalid IPv4 address syntax");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", AddrParseError{AddrKind::SocketV6}),
            "AddrParseError(SocketV6)");
}

TEST(AddrDisplay, WidthAndPrecisionPadTheWholeForm) {
  Ipv4Addr a(1, 2, 3, 4);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>20}", a), "             1.2.3.4");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:*<10}", a), "1.2.3.4***");
  // Precision cuts the finished text to three characters; it does not count octets.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.3}", a), "1.2");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:^9?}", Ipv6Addr::LOCALHOST), "   ::1   ");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>12}", SocketAddr(SocketAddrV4(a, 80))), "  1.2.3.4:80");
  // The scope 3 is printed but the flow information 9 is not. The form "[::1%3]:80" takes ten
  // places, so six spaces follow to reach 16.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:<16}|", SocketAddr(SocketAddrV6(Ipv6Addr::LOCALHOST, 80, 9, 3))),
            "[::1%3]:80      |");
  // The longest forms fit the buffers exactly.
  SocketAddrV6 widest(Ipv6Addr(0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff),
                      65535, 0, 4294967295u);
  std::string plain = show(widest);
  // 58 is two brackets, 39 characters of address (eight groups of four digits and seven colons),
  // the percent sign, ten digits of scope, a colon and five digits of port. A longer form would
  // need larger buffers.
  EXPECT_EQ(plain.size(), 58u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>58}", widest), plain);
  // Fifteen characters of address, a colon and five digits of port make 21, so this width adds no
  // padding.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>21}", SocketAddrV4(Ipv4Addr::BROADCAST, 65535)),
            "255.255.255.255:65535");
  // Without width or precision the form is one write to the output.
  nolm_test::StringWriter w;
  // The writer records each call it receives, so output sent piece by piece would show up as a
  // count above one.
  ASSERT_TRUE(
      nolm::core::fmt::write(nolm::core::fmt::as_write(w), NOLM_FORMAT_ARGS("{}", widest)).is_ok());
  EXPECT_EQ(w.calls.size(), 1u);
}

TEST(AddrOps, OrAndAssignWorkOctetWise) {
  Ipv4Addr a(192, 168, 1, 7);
  // The mask clears the last octet, 7 & 0 = 0, which leaves room for the host number 9 to be set
  // by the OR below.
  a &= Ipv4Addr(255, 255, 255, 0);
  EXPECT_EQ(a, Ipv4Addr(192, 168, 1, 0));
  const Ipv4Addr host(0, 0, 0, 9);
  a |= host;
  EXPECT_EQ(a, Ipv4Addr(192, 168, 1, 9));
  Ipv6Addr b(0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x55);
  // Keeps the first four groups and clears the rest, so the 0x55 in the last group disappears and
  // the tail shortens to "::".
  b &= Ipv6Addr(0xffff, 0xffff, 0xffff, 0xffff, 0, 0, 0, 0);
  EXPECT_EQ(show(b), "2001:db8::");
  b |= Ipv6Addr(0, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(show(b), "2001:db8::1");
  // The first octet is the most significant byte of the integer, whatever the byte order of the
  // machine.
  EXPECT_EQ(Ipv4Addr(1, 2, 3, 4).to_bits(), 0x01020304u);
  EXPECT_EQ(Ipv4Addr::from_bits(0x7f000001), Ipv4Addr::LOCALHOST);
}

// ---------------------------------------------------------------------------
// Against glibc. Both refuse IPv4 octets with a leading zero ("01"), as
// glibc's inet_pton does (older resolver code read them as octal, which is
// why they are refused). The one intended difference:
//  - glibc writes ::a.b.c.d for IPv4-compatible addresses (and some others
//    with five zero groups); this library writes only the IPv4-mapped form
//    with a dotted tail, so ::1.2.3.4 prints as ::102:304.
// Everything else must agree: acceptance, the parsed value, and the text.

std::string glibc_ntop6(const Ipv6Addr& a) {
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, a.octets(), buf, sizeof buf);
  return buf;
}

// Whether glibc chooses a dotted IPv4 tail for `a` where this library does not.
bool glibc_writes_dotted_tail(const Ipv6Addr& a) {
  // A dot can only come from a dotted tail. Mapped addresses are left out because both sides write
  // those with one, so they can still be compared.
  return !a.is_ipv4_mapped() && glibc_ntop6(a).find('.') != std::string::npos;
}

void check_text(const std::string& text) {
  SCOPED_TRACE(text);
  unsigned char v4[4], v6[16];
  // inet_pton reads a C string and stops at the first NUL, while our parser gets the full length.
  // Without the search for a NUL, glibc would accept a valid address followed by one and the two
  // would seem to disagree.
  bool glibc4 = inet_pton(AF_INET, text.c_str(), v4) == 1 && text.find('\0') == std::string::npos;
  bool glibc6 = inet_pton(AF_INET6, text.c_str(), v6) == 1 && text.find('\0') == std::string::npos;
  auto ours4 = Ipv4Addr::from_str(S(text));
  auto ours6 = Ipv6Addr::from_str(S(text));
  EXPECT_EQ(ours4.is_ok(), glibc4);
  EXPECT_EQ(ours6.is_ok(), glibc6);
  // The bytes are compared only when both sides accepted: v4 and v6 hold nothing meaningful after
  // a refusal, and the error has no value to read. A disagreement has already been reported by the
  // checks above.
  if (ours4.is_ok() && glibc4) EXPECT_EQ(0, memcmp(ours4.value().octets(), v4, 4));
  if (ours6.is_ok() && glibc6) EXPECT_EQ(0, memcmp(ours6.value().octets(), v6, 16));
}

void check_print(const Ipv6Addr& a) {
  if (glibc_writes_dotted_tail(a)) return;
  EXPECT_EQ(show(a), glibc_ntop6(a));
}

TEST(AddrDifferential, RandomAddressesPrintLikeInetNtop) {
  // The fixed seed gives the same addresses on every run, so a failure can be repeated.
  std::mt19937_64 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    nolm::u32 bits = nolm::u32(rng());
    Ipv4Addr a = Ipv4Addr::from_bits(bits);
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, a.octets(), buf, sizeof buf);
    ASSERT_EQ(show(a), buf);
    EXPECT_EQ(Ipv4Addr::from_str(S(buf)).unwrap(), a);

    // Groups are zero half the time so that runs of every length occur.
    nolm::u16 g[8];
    for (auto& x : g) x = (rng() & 1) ? 0 : nolm::u16(rng() >> (rng() % 16));
    Ipv6Addr b = Ipv6Addr::from_segments(g);
    SCOPED_TRACE(glibc_ntop6(b));
    check_print(b);
    std::string text = show(b);
    EXPECT_EQ(Ipv6Addr::from_str(S(text)).unwrap(), b);
    // Both spellings go through the parsers, even where check_print skipped the comparison. An
    // address that glibc writes with a dotted tail is thus still read in that form and must give
    // the same bytes.
    check_text(text);
    check_text(glibc_ntop6(b));
  }
  // The two differences, written down.
  EXPECT_EQ(show(Ipv6Addr::from_str("::1.2.3.4").unwrap()), "::102:304");
  EXPECT_EQ(glibc_ntop6(Ipv6Addr::from_str("::1.2.3.4").unwrap()), "::1.2.3.4");
  unsigned char v4[4];
  EXPECT_EQ(inet_pton(AF_INET, "01.2.3.4", v4), 0);
  EXPECT_TRUE(Ipv4Addr::from_str("01.2.3.4").is_err());
}

TEST(AddrDifferential, MutatedTextsAreAcceptedExactlyWhenInetPtonAcceptsThem) {
  std::mt19937_64 rng(99);
  // Hexadecimal digits in both cases and the separators keep many edits close to valid, while %,
  // the brackets and x belong to neither plain address form. Picks use sizeof minus one, so the
  // terminating NUL is never chosen.
  const char alphabet[] = "0123456789abcdefABCDEF:.:%[]x";
  std::vector<std::string> seeds = {"1.2.3.4",   "255.255.255.255",     "::",
                                    "::1",       "1:2:3:4:5:6:7:8",     "::ffff:10.0.0.1",
                                    "fe80::1:2", "1:2:3:4:5:6:1.2.3.4", "2001:db8::ff00:42:8329"};
  for (int i = 0; i < 40000; ++i) {
    std::string s = seeds[rng() % seeds.size()];
    // One to three edits keep the text near the edge of the grammar, where the two parsers are
    // most likely to differ.
    int edits = 1 + int(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, which lets an insertion append. Erasing and replacing
      // have no character there, so they test for it and leave the text as it is.
      size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0:
          s.insert(s.begin() + pos, alphabet[rng() % (sizeof alphabet - 1)]);
          break;
        case 1:
          if (pos < s.size()) s.erase(pos, 1);
          break;
        default:
          if (pos < s.size()) s[pos] = alphabet[rng() % (sizeof alphabet - 1)];
      }
    }
    check_text(s);
  }
}

}  // namespace
