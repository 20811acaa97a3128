// UDP over loopback: datagrams with and without a fixed peer, peeking,
// the socket options and IPv6 when ::1 is configured.
#include "std/src/net/udp.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "std/net/net_test_support.h"

namespace {

using namespace nolm_test::net;
using nolm::Option;
using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::core::time::Duration;
using nolm::std::io::ErrorKind;
using nolm::std::net::UdpSocket;

// The string's size limits what a receive can return: bytes of a datagram beyond the buffer are
// discarded by a normal receive, not kept for the next call.
Slice<u8> mut_bytes(std::string& s) {
  return Slice<u8>(reinterpret_cast<u8*>(s.data()), s.size());
}

// Runs the same steps for either address family. The address must leave the port to the kernel,
// since two sockets are bound to it and a fixed port would clash.
void exchange(const SocketAddr& where) {
  UdpSocket a = UdpSocket::bind(where).unwrap();
  UdpSocket b = UdpSocket::bind(where).unwrap();
  SocketAddr a_addr = a.local_addr().unwrap(), b_addr = b.local_addr().unwrap();
  EXPECT_NE(a_addr.port(), 0);

  std::string ping = "ping";
  EXPECT_EQ(a.send_to(bytes(ping), b_addr).unwrap(), 4u);
  std::string buf(64, '\0');
  // Peeking leaves the datagram queued, so the recv_from that follows must return the same bytes
  // and sender.
  auto [peeked, from_peek] = b.peek_from(mut_bytes(buf)).unwrap();
  EXPECT_EQ(peeked, 4u);
  EXPECT_TRUE(from_peek == a_addr);
  auto [n, from] = b.recv_from(mut_bytes(buf)).unwrap();
  EXPECT_EQ(buf.substr(0, n), "ping");
  EXPECT_TRUE(from == a_addr);

  // With a fixed peer, send and recv need no address.
  a.connect(b_addr).unwrap();
  // Connecting a UDP socket sends nothing; it records the peer, and datagrams from other addresses
  // are no longer delivered. Both sides do it so that either can use the calls without an address.
  b.connect(a_addr).unwrap();
  EXPECT_TRUE(a.peer_addr().unwrap() == b_addr);
  std::string pong = "pong!";
  EXPECT_EQ(b.send(bytes(pong)).unwrap(), 5u);
  EXPECT_EQ(a.peek(mut_bytes(buf)).unwrap(), 5u);
  EXPECT_EQ(a.recv(mut_bytes(buf)).unwrap(), 5u);
  EXPECT_EQ(buf.substr(0, 5), "pong!");
}

TEST(UdpLoopback, DatagramsWithAndWithoutAFixedPeer) {
  exchange(loopback_v4());
}

TEST(UdpLoopback, Ipv6WhenConfigured) {
  if (!ipv6_loopback_available()) GTEST_SKIP() << "::1 is not configured on this machine";
  exchange(loopback_v6());
  UdpSocket s = UdpSocket::bind(loopback_v6()).unwrap();
  // Multicast loopback is on by default in Linux, so starting with false makes the first round a
  // real change.
  for (bool on : {false, true}) {
    s.set_multicast_loop_v6(on).unwrap();
    EXPECT_EQ(s.multicast_loop_v6().unwrap(), on);
  }
}

TEST(UdpLoopback, SendToANameUsesItsFirstAddress) {
  UdpSocket a = UdpSocket::bind("127.0.0.1:0").unwrap();
  UdpSocket b = UdpSocket::bind("127.0.0.1:0").unwrap();
  std::string to = "127.0.0.1:" + std::to_string(b.local_addr().unwrap().port());
  std::string msg = "x";
  EXPECT_EQ(a.send_to(bytes(msg), nolm::Str(to.data(), to.size())).unwrap(), 1u);
  std::string buf(4, '\0');
  EXPECT_EQ(b.recv(mut_bytes(buf)).unwrap(), 1u);
  // An empty list gives no destination, so the call must report that instead of returning a count
  // of 0.
  auto none = a.send_to(bytes(msg), Slice<const SocketAddr>());
  ASSERT_TRUE(none.is_err());
  EXPECT_EQ(text(none.error()), "no addresses to send data to");
}

TEST(UdpOptions, EveryOptionReadsBackWhatWasSet) {
  UdpSocket s = UdpSocket::bind(loopback_v4()).unwrap();
  // Bind sets no option of its own.
  int reuse = 1;
  socklen_t len = sizeof reuse;
  // The variable starts at 1, so the 0 expected below has to come from the kernel.
  ASSERT_EQ(getsockopt(s.as_raw_fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, &len), 0);
  EXPECT_EQ(reuse, 0);
  EXPECT_TRUE((fcntl(s.as_raw_fd(), F_GETFD) & FD_CLOEXEC) != 0);

  for (bool on : {true, false}) {
    s.set_broadcast(on).unwrap();
    EXPECT_EQ(s.broadcast().unwrap(), on);
    s.set_multicast_loop_v4(on).unwrap();
    EXPECT_EQ(s.multicast_loop_v4().unwrap(), on);
  }
  s.set_multicast_ttl_v4(9).unwrap();
  EXPECT_EQ(s.multicast_ttl_v4().unwrap(), 9u);
  s.set_ttl(33).unwrap();
  EXPECT_EQ(s.ttl().unwrap(), 33u);
  EXPECT_TRUE(s.take_error().unwrap().is_none());

  s.set_write_timeout(Duration::from_secs(2)).unwrap();
  EXPECT_TRUE(s.write_timeout().unwrap() == Option<Duration>(Duration::from_secs(2)));
  // Setting the write limit must leave the read limit unset, as the two are separate options.
  EXPECT_TRUE(s.read_timeout().unwrap().is_none());
  s.set_read_timeout(Duration::from_millis(1)).unwrap();
  std::string buf(4, '\0');
  // Nobody sends to this socket, so the receive can end only through its 1 ms limit.
  auto r = s.recv(mut_bytes(buf));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);

  UdpSocket clone = s.try_clone().unwrap();
  // The clone is a second descriptor for the same socket, so no new port is bound and the
  // addresses agree.
  EXPECT_TRUE(clone.local_addr().unwrap() == s.local_addr().unwrap());
  EXPECT_EQ(debug(s), "UdpSocket { addr: " + text(s.local_addr().unwrap()) +
                          ", fd: " + std::to_string(s.as_raw_fd()) + " }");
}

}  // namespace
