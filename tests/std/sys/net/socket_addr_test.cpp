// Socket addresses to and from the kernel's records, checked against
// records built with glibc's own inet_pton and htons.
#include "std/src/sys/net/socket_addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstring>

#include "support/panic_message.h"
#include "support/string_writer.h"

namespace {

using nolm::core::net::Ipv4Addr;
using nolm::core::net::Ipv6Addr;
using nolm::core::net::SocketAddr;
using nolm::core::net::SocketAddrV4;
using nolm::core::net::SocketAddrV6;
using nolm::std::sys::net::socket_addr_from_c;
using nolm::std::sys::net::socket_addr_to_c;

TEST(SocketAddrC, V4RecordMatchesGlibcs) {
  // The two bytes of port 0x1234 differ, so a missing swap to network order would show in the
  // comparison.
  auto c = socket_addr_to_c(SocketAddr(SocketAddrV4(Ipv4Addr(192, 0, 2, 33), 0x1234)));
  sockaddr_in want{};
  want.sin_family = AF_INET;
  want.sin_port = htons(0x1234);
  ASSERT_EQ(inet_pton(AF_INET, "192.0.2.33", &want.sin_addr), 1);
  EXPECT_EQ(c.len, 16u);
  // The comparison includes the 8 padding bytes of sin_zero, zeroed in `want`, so the converter
  // has to clear them too.
  EXPECT_EQ(0, memcmp(&c.repr.v4, &want, sizeof want));
}

TEST(SocketAddrC, V6RecordCarriesFlowAndScope) {
  auto c = socket_addr_to_c(
      SocketAddr(SocketAddrV6(Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0x12, 0x3456), 443, 0xabcde, 5)));
  sockaddr_in6 want{};
  want.sin6_family = AF_INET6;
  want.sin6_port = htons(443);
  // The flow label and scope are stored without a byte swap, unlike the port.
  want.sin6_flowinfo = 0xabcde;
  want.sin6_scope_id = 5;
  ASSERT_EQ(inet_pton(AF_INET6, "fe80::12:3456", &want.sin6_addr), 1);
  // 28 is the full sockaddr_in6: 2 bytes family, 2 port, 4 flow, 16 address and 4 scope.
  EXPECT_EQ(c.len, 28u);
  EXPECT_EQ(0, memcmp(&c.repr.v6, &want, sizeof want));
}

TEST(SocketAddrC, RecordsConvertBack) {
  const SocketAddr addrs[] = {
      SocketAddr(SocketAddrV4(Ipv4Addr(127, 0, 0, 1), 80)),
      SocketAddr(SocketAddrV6(Ipv6Addr::LOCALHOST, 65535, 7, 9)),
  };
  for (const SocketAddr& a : addrs) {
    auto c = socket_addr_to_c(a);
    sockaddr_storage storage{};
    // Just the c.len bytes of the record are copied; the rest of the larger storage stays zero.
    memcpy(&storage, &c.repr, c.len);
    auto back = socket_addr_from_c(&storage, c.len);
    ASSERT_TRUE(back.is_ok());
    EXPECT_TRUE(back.value() == a);
  }
}

TEST(SocketAddrC, OtherFamiliesAreInvalidArgument) {
  sockaddr_storage storage{};
  auto* un = reinterpret_cast<sockaddr_un*>(&storage);
  un->sun_family = AF_UNIX;
  strcpy(un->sun_path, "/tmp/x");
  // The length is right for a Unix-domain record, so the family alone causes the refusal.
  auto r = socket_addr_from_c(&storage, sizeof(sockaddr_un));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), nolm::std::io::ErrorKind::InvalidInput);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()), "invalid argument");
}

TEST(SocketAddrC, ShortRecordsBreakTheCallersPromise) {
  sockaddr_storage storage{};
  storage.ss_family = AF_INET;
  // 15 is one byte short of the 16-byte IPv4 record, and 27 below is one short of the 28-byte IPv6
  // one. Both panic instead of returning an error.
  EXPECT_EQ(nolm_test::panic_message([&] { (void)socket_addr_from_c(&storage, 15); }),
            "assertion failed: len >= size_of::<c::sockaddr_in>()");
  storage.ss_family = AF_INET6;
  EXPECT_EQ(nolm_test::panic_message([&] { (void)socket_addr_from_c(&storage, 27); }),
            "assertion failed: len >= size_of::<c::sockaddr_in6>()");
}

}  // namespace
