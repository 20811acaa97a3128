// Unix-domain datagram sockets: bound, unbound, connected and paired
// sockets, senders' addresses, and datagram boundaries.
#include "std/src/os/unix/net/datagram.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "std/os/unix/net/unix_test_support.h"

namespace {

using namespace nolm_test::unix_net;
using nolm::usize;
using nolm::std::io::ErrorKind;
using nolm::std::os::unix::net::UnixDatagram;

// The server's receive queue keeps the order of sending, so one thread can send twice first and
// then match each sender's address with its text. A bound sender arrives with its path, an unbound
// one without a name.
TEST(UnixDatagram, SendToAndReceiveFromWithSenderAddresses) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string server_path = dir.join("server");
  std::string client_path = dir.join("client");
  UnixDatagram server = UnixDatagram::bind(as_path(server_path)).unwrap();
  UnixDatagram client = UnixDatagram::bind(as_path(client_path)).unwrap();
  UnixDatagram anonymous = UnixDatagram::unbound().unwrap();
  EXPECT_TRUE(cloexec(server.as_raw_fd()) && cloexec(anonymous.as_raw_fd()));

  EXPECT_EQ(client.send_to(bytes("first"), as_path(server_path)).unwrap(), 5u);
  EXPECT_EQ(anonymous.send_to(bytes("second!"), as_path(server_path)).unwrap(), 7u);

  std::string buf(64, '\0');
  // The peek leaves "first" at the head of the queue, so the recv_from after it must return the
  // same bytes and sender. `buf` is reused throughout, hence each comparison cuts it to the count
  // just returned.
  auto [peeked, peek_from] = server.peek_from(mut_bytes(buf)).unwrap();
  EXPECT_EQ(buf.substr(0, peeked), "first");
  EXPECT_EQ(text(peek_from.as_pathname()->as_u8_slice()), client_path);
  auto [n1, from1] = server.recv_from(mut_bytes(buf)).unwrap();
  EXPECT_EQ(buf.substr(0, n1), "first");
  EXPECT_EQ(text(from1.as_pathname()->as_u8_slice()), client_path);
  auto [n2, from2] = server.recv_from(mut_bytes(buf)).unwrap();
  EXPECT_EQ(buf.substr(0, n2), "second!");
  EXPECT_EQ(debug(from2), "(unnamed)");

  // Connected: the default destination, and the peer's address.
  client.connect(as_path(server_path)).unwrap();
  EXPECT_EQ(text(client.peer_addr().unwrap().as_pathname()->as_u8_slice()), server_path);
  EXPECT_EQ(client.send(bytes("third")).unwrap(), 5u);
  EXPECT_EQ(server.recv(mut_bytes(buf)).unwrap(), 5u);
  EXPECT_EQ(buf.substr(0, 5), "third");
  // The peer part is printed for the connected client and left out for `anonymous`, which was
  // never connected.
  EXPECT_EQ(debug(client), "UnixDatagram { fd: " + std::to_string(client.as_raw_fd()) +
                               ", local: \"" + client_path + "\" (pathname), peer: \"" +
                               server_path + "\" (pathname) }");
  EXPECT_EQ(debug(anonymous),
            "UnixDatagram { fd: " + std::to_string(anonymous.as_raw_fd()) + ", local: (unnamed) }");

  // No socket file exists at that path, so the send itself fails; an unconnected socket has no
  // earlier step that could report it.
  auto nobody = anonymous.send_to(bytes("x"), as_path(dir.join("nobody")));
  ASSERT_TRUE(nobody.is_err());
  EXPECT_EQ(nobody.error().kind(), ErrorKind::NotFound);
  // Linux gives a socket path 108 bytes including the closing zero byte, so 108 characters are
  // already one too many.
  EXPECT_EQ(error_text(anonymous.send_to(bytes("x"), as_path(std::string(108, 'y')))),
            "path must be shorter than SUN_LEN");
}

TEST(UnixDatagram, PairKeepsDatagramBoundaries) {
  auto [a, b] = UnixDatagram::pair().unwrap();
  a.send(bytes("one")).unwrap();
  a.send(bytes("three")).unwrap();
  std::string buf(16, '\0');
  // Both datagrams are queued and the buffer has room for 16 bytes, yet the count is 3: a receive
  // stops at the datagram's end.
  EXPECT_EQ(b.peek(mut_bytes(buf)).unwrap(), 3u);
  EXPECT_EQ(b.recv(mut_bytes(buf)).unwrap(), 3u);
  // A short buffer takes the front of the datagram; the rest is gone.
  std::string small(2, '\0');
  EXPECT_EQ(b.recv(mut_bytes(small)).unwrap(), 2u);
  EXPECT_EQ(small, "th");
  // Without this the next receive would wait forever, since `a` is still open and sends nothing
  // more. WouldBlock also proves that "ree" was not kept for a later read.
  b.set_nonblocking(true).unwrap();
  auto empty = b.recv(mut_bytes(buf));
  ASSERT_TRUE(empty.is_err());
  EXPECT_EQ(empty.error().kind(), ErrorKind::WouldBlock);
  EXPECT_TRUE(b.peer_addr().unwrap().is_unnamed());
}

}  // namespace
