// Naming endpoints: text, (text, port) and address forms, name lookup of
// "localhost" (answered from /etc/hosts), and which forms ask the resolver
// (the lookup_calls fixture counts getaddrinfo calls).
#include "std/src/net/socket_addr.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstring>

#include <string>

#include "std/net/net_test_support.h"
#include "std/src/net/mod.h"
#include "support/process.h"

namespace {

using namespace nolm_test::net;
using nolm::Str;
using nolm::std::io::ErrorKind;
using nolm::std::net::to_socket_addrs;

// Passes the length along, so a NUL inside the text survives. The result refers to the bytes of s
// and must not outlive it.
Str S(const std::string& s) {
  return Str(s.data(), s.size());
}

// The error text, or every address joined by " ".
std::string resolve(const std::string& t) {
  auto r = to_socket_addrs(S(t));
  if (r.is_err()) return "ERR " + text(r.error());
  std::string out;
  // next() takes the addresses out of the result one at a time until none is left.
  for (auto a = r.value().next(); a.is_some(); a = r.value().next()) {
    out += (out.empty() ? "" : " ") + text(*a);
  }
  return out;
}

TEST(ToSocketAddrs, TextForms) {
  EXPECT_EQ(resolve("127.0.0.1:80"), "127.0.0.1:80");
  EXPECT_EQ(resolve("[::1%3]:8080"), "[::1%3]:8080");
  // Without a colon there is no port to look at, which gives a different message from a port that
  // is there but unreadable.
  EXPECT_EQ(resolve("localhost"), "ERR invalid socket address");
  EXPECT_EQ(resolve("localhost:-1"), "ERR invalid port value");
  EXPECT_EQ(resolve("localhost:"), "ERR invalid port value");
  // A sign alone is no number, whereas "+80" further down is accepted and means the same as "80".
  EXPECT_EQ(resolve("localhost:+"), "ERR invalid port value");
  // One more than 65535, the largest value a 16-bit port can hold.
  EXPECT_EQ(resolve("localhost:65536"), "ERR invalid port value");
  EXPECT_EQ(resolve("localhost:8o"), "ERR invalid port value");
  auto kind = to_socket_addrs(Str("localhost")).error().kind();
  EXPECT_EQ(kind, ErrorKind::InvalidInput);
  // "localhost" comes from /etc/hosts: at least 127.0.0.1 (and ::1 when
  // the file lists it), every address with the port.
  std::string plus = resolve("localhost:+80");
  EXPECT_NE((" " + plus + " ").find(" 127.0.0.1:80 "), std::string::npos) << plus;
  EXPECT_EQ(resolve("localhost:80"), plus);
  // The length 13 is given explicitly because the constructor from a literal would stop at the NUL
  // and leave just "local".
  EXPECT_EQ(resolve(std::string("local\0host:80", 13)),
            "ERR file name contained an unexpected NUL byte");
}

TEST(ToSocketAddrs, HostPortAndAddressForms) {
  // For forms that stand for exactly one address: checks the count and returns the address as
  // text.
  auto one = [](auto v) {
    auto r = to_socket_addrs(v);
    EXPECT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().len(), 1u);
    return text(*r.value().next());
  };
  EXPECT_EQ(one(std::pair<Str, nolm::u16>(Str("10.1.2.3"), 9)), "10.1.2.3:9");
  // The host is given without brackets, as the port is a separate value. They appear in the
  // printed form, where they keep the address apart from the port.
  EXPECT_EQ(one(std::pair<Str, nolm::u16>(Str("fe80::1"), 9)), "[fe80::1]:9");
  EXPECT_EQ(one(std::pair<nolm::core::net::IpAddr, nolm::u16>(Ipv4Addr(1, 2, 3, 4), 5)),
            "1.2.3.4:5");
  EXPECT_EQ(one(std::pair<Ipv6Addr, nolm::u16>(Ipv6Addr::LOCALHOST, 5)), "[::1]:5");
  EXPECT_EQ(one(SocketAddrV4(Ipv4Addr::LOCALHOST, 1)), "127.0.0.1:1");
  EXPECT_EQ(one(nolm::String::from("127.0.0.2:7")), "127.0.0.2:7");
  auto host =
      to_socket_addrs(std::pair<nolm::String, nolm::u16>(nolm::String::from("localhost"), 7));
  ASSERT_TRUE(host.is_ok());
  // Just a lower bound, because the hosts file may list several addresses for the name.
  EXPECT_GE(host.value().len(), 1u);
  auto nul = to_socket_addrs(std::pair<Str, nolm::u16>(Str("a\0b", 3), 1));
  ASSERT_TRUE(nul.is_err());
  EXPECT_EQ(text(nul.error()), "file name contained an unexpected NUL byte");
}

TEST(LookupHost, LocalhostComesFromTheHostsFile) {
  auto found = nolm::std::net::lookup_host(Str("localhost"), 443).unwrap();
  // Without this check an empty result would pass, since the loop below would have nothing to look
  // at.
  ASSERT_GE(found.len(), 1u);
  for (const SocketAddr& a : found) {
    EXPECT_TRUE(a.ip().is_loopback()) << text(a);
    EXPECT_EQ(a.port(), 443);
  }
}

// The resolver's failures, answered by the fixture's own getaddrinfo.
TEST(LookupHost, FailuresCarryTheResolversMessageOrErrno) {
  nolm_test::RunResult r =
      nolm_test::run_fixture("lookup_calls", {.args = {"fail-noname:1", "fail-system:1"}});
  // The expected wording is fetched from the C library when the test runs, so it does not depend
  // on that library's exact text.
  std::string noname = "fail-noname:1 calls=1 error: failed to lookup address information: " +
                       std::string(gai_strerror(EAI_NONAME)) + "\n";
  EXPECT_NE(r.out.find(noname), std::string::npos) << r.out;
  // For a system failure the message is that of errno, here EACCES, in the usual form of an OS
  // error and without the lookup prefix.
  std::string system = "fail-system:1 calls=1 error: " + std::string(strerror(EACCES)) +
                       " (os error " + std::to_string(EACCES) + ")\n";
  EXPECT_NE(r.out.find(system), std::string::npos) << r.out;
}

TEST(ToSocketAddrs, OnlyNamesAskTheResolver) {
  nolm_test::RunResult r = nolm_test::run_fixture(
      "lookup_calls",
      {.args = {"127.0.0.1:80", "[::1]:80", "localhost:80", "localhost", "x:99999"}});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  std::string out = r.out;
  EXPECT_NE(out.find("127.0.0.1:80 calls=0 127.0.0.1:80\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[::1]:80 calls=0 [::1]:80\n"), std::string::npos) << out;
  EXPECT_NE(out.find("localhost:80 calls=1 "), std::string::npos) << out;
  // The text is checked before any lookup, so a missing port costs no resolver call. The same
  // holds for the port that is too large, below.
  EXPECT_NE(out.find("localhost calls=0 error: invalid socket address\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("x:99999 calls=0 error: invalid port value\n"), std::string::npos) << out;

  nolm_test::RunResult p =
      nolm_test::run_fixture("lookup_calls", {.args = {"-p", "127.0.0.1", "80"}});
  EXPECT_EQ(p.out, "127.0.0.1 calls=0 127.0.0.1:80\n");
  nolm_test::RunResult q =
      nolm_test::run_fixture("lookup_calls", {.args = {"-p", "localhost", "80"}});
  // Only the start of the output is compared, as the addresses that follow depend on the machine's
  // hosts file.
  EXPECT_EQ(q.out.rfind("localhost calls=1 ", 0), 0u) << q.out;
}

TEST(Hostname, MatchesTheKernelsNodeName) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  auto name = nolm::std::net::hostname().unwrap();
  // The name comes back as counted bytes, while nodename is a NUL-terminated array, so the first
  // is turned into a std::string for the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data()), name.len()), u.nodename);
}

}  // namespace
