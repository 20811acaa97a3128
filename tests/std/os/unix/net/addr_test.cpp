// Unix socket addresses: the path limits and their errors, abstract names,
// the unnamed address, the text forms, and records the kernel reports.
#include "std/src/os/unix/net/addr.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "std/os/unix/net/unix_test_support.h"
#include "std/src/os/unix/net/datagram.h"
#include "std/src/os/unix/net/stream.h"

namespace {

using namespace nolm_test::unix_net;
using nolm::Slice;
using nolm::u8;
using nolm::std::io::ErrorKind;
using nolm::std::os::unix::net::SocketAddr;
using nolm::std::os::unix::net::UnixDatagram;
using nolm::std::os::unix::net::UnixStream;

TEST(UnixAddr, PathLengthAndContentRules) {
  // The expected length is 2 bytes of address family, the path and its closing 0: 107 bytes give 2
  // + 107 + 1 = 110. sun_path holds 108 bytes, so 107 is the longest path that leaves room for the
  // 0. An empty path stores neither bytes nor a 0 and has length 2.
  struct Case {
    std::string path;
    const char* error;  // nullptr: accepted
    // Compared for accepted paths only; in the rejected rows the 0 is a filler.
    unsigned len;
  } cases[] = {
      {std::string(107, 'p'), nullptr, 110},
      {std::string(108, 'p'), "path must be shorter than SUN_LEN", 0},
      {std::string(300, 'p'), "path must be shorter than SUN_LEN", 0},
      {std::string("a\0b", 3), "paths must not contain interior null bytes", 0},
      {std::string("sock"), nullptr, 2 + 4 + 1},
      {std::string(), nullptr, 2},
  };
  for (const Case& c : cases) {
    // Names the failing row by its path length, which is different in each row.
    SCOPED_TRACE(c.path.size());
    auto r = SocketAddr::from_pathname(as_path(c.path));
    if (c.error) {
      ASSERT_TRUE(r.is_err());
      EXPECT_EQ(error_text(r), c.error);
      EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
      continue;
    }
    ASSERT_TRUE(r.is_ok()) << error_text(r);
    EXPECT_EQ(r.value().len(), c.len);
    // An empty path is not an error: it gives the same address as a socket without a name.
    if (c.path.empty()) {
      EXPECT_TRUE(r.value().is_unnamed());
      EXPECT_EQ(debug(r.value()), "(unnamed)");
    } else {
      ASSERT_TRUE(r.value().as_pathname().is_some());
      EXPECT_EQ(text(r.value().as_pathname()->as_u8_slice()), c.path);
      EXPECT_TRUE(r.value().as_abstract_name().is_none());
    }
  }
}

// The longest path the record takes is bound for real; the kernel's record
// agrees with ours.
TEST(UnixAddr, LongestPathBindsAndReadsBack) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.join("");
  // The temporary directory's name varies in length, so the filler brings the whole path to
  // exactly 107 bytes. The prefix must be no longer than that, because the subtraction is
  // unsigned.
  path += std::string(107 - path.size(), 's');
  ASSERT_EQ(path.size(), 107u);
  UnixDatagram sock = UnixDatagram::bind(as_path(path)).unwrap();

  sockaddr_un k{};
  socklen_t klen = sizeof k;
  ASSERT_EQ(getsockname(sock.as_raw_fd(), reinterpret_cast<sockaddr*>(&k), &klen), 0);
  // The kernel counts the closing 0 as well: 2 + 107 + 1.
  EXPECT_EQ(klen, 110u);
  SocketAddr local = sock.local_addr().unwrap();
  EXPECT_EQ(local.len(), klen);
  ASSERT_TRUE(local.as_pathname().is_some());
  EXPECT_EQ(text(local.as_pathname()->as_u8_slice()), path);
  EXPECT_EQ(debug(local), "\"" + path + "\" (pathname)");
  struct stat st;
  // Binding to a path creates an entry in the file system, and it has to be a socket.
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  // One more byte makes 108, which would leave no room for the closing 0.
  EXPECT_EQ(error_text(UnixDatagram::bind(as_path(path + "x"))),
            "path must be shorter than SUN_LEN");
}

TEST(UnixAddr, AbstractNamesHoldAnyBytesAndNeverTouchTheFileSystem) {
  // The process id keeps runs at the same time apart, since abstract names are shared by the whole
  // network namespace. The explicit length 3 keeps the 0 byte, at which a plain literal would end.
  std::string name = "nolm-test-" + std::to_string(getpid()) + std::string("\0\xff'", 3);
  SocketAddr addr = SocketAddr::from_abstract_name(bytes(name)).unwrap();
  // Two bytes of family, the leading 0 that marks an abstract name, then the name. No closing 0 is
  // counted, because the length alone says where the name ends.
  EXPECT_EQ(addr.len(), 2 + 1 + name.size());
  EXPECT_TRUE(addr.as_pathname().is_none());
  EXPECT_FALSE(addr.is_unnamed());

  UnixDatagram server = UnixDatagram::bind_addr(addr).unwrap();
  sockaddr_un k{};
  socklen_t klen = sizeof k;
  ASSERT_EQ(getsockname(server.as_raw_fd(), reinterpret_cast<sockaddr*>(&k), &klen), 0);
  EXPECT_EQ(klen, addr.len());
  EXPECT_EQ(k.sun_path[0], 0);
  // Removes the 2 family bytes and the leading 0 from the length. The name is built with a count
  // because it contains a 0 itself.
  EXPECT_EQ(std::string(k.sun_path + 1, klen - 3), name);

  SocketAddr local = server.local_addr().unwrap();
  ASSERT_TRUE(local.as_abstract_name().is_some());
  EXPECT_EQ(text(*local.as_abstract_name()), name);
  EXPECT_EQ(debug(local), "\"nolm-test-" + std::to_string(getpid()) + "\\0\\xff\\'\" (abstract)");

  // The client is never bound, so the server must see the sender as unnamed, although the datagram
  // arrives normally.
  UnixDatagram client = UnixDatagram::unbound().unwrap();
  EXPECT_EQ(client.send_to_addr(bytes("ping"), addr).unwrap(), 4u);
  std::string buf(8, '\0');
  auto [n, from] = server.recv_from(mut_bytes(buf)).unwrap();
  EXPECT_EQ(buf.substr(0, n), "ping");
  EXPECT_EQ(debug(from), "(unnamed)");

  // 107 name bytes fill sun_path after the leading 0; 108 do not fit.
  EXPECT_TRUE(SocketAddr::from_abstract_name(bytes(std::string(107, 'a'))).is_ok());
  // With the leading 0 this would take 109 bytes, one more than sun_path holds.
  auto too_long = SocketAddr::from_abstract_name(bytes(std::string(108, 'a')));
  ASSERT_TRUE(too_long.is_err());
  EXPECT_EQ(too_long.error().kind(), ErrorKind::InvalidInput);
}

TEST(UnixAddr, UnboundAndPairedSocketsAreUnnamed) {
  UnixDatagram unbound = UnixDatagram::unbound().unwrap();
  SocketAddr a = unbound.local_addr().unwrap();
  EXPECT_TRUE(a.is_unnamed());
  EXPECT_TRUE(a.as_pathname().is_none());
  EXPECT_TRUE(a.as_abstract_name().is_none());
  EXPECT_EQ(debug(a), "(unnamed)");

  // A pair is connected without binding either end, so both the local and the peer address are
  // unnamed.
  auto [x, y] = UnixStream::pair().unwrap();
  EXPECT_EQ(debug(x.local_addr().unwrap()), "(unnamed)");
  EXPECT_EQ(debug(y.peer_addr().unwrap()), "(unnamed)");
}

// A descriptor of another family reads back as an error, not as a Unix
// address.
TEST(UnixAddr, RecordOfAnotherFamilyIsRefused) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // The stream takes over the descriptor and closes it at the end. Wrapping does not check the
  // family, so the mismatch shows only when the address is read.
  UnixStream s = UnixStream::from_raw_fd(fd);
  auto r = s.local_addr();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(error_text(r), "file descriptor did not correspond to a Unix socket");
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
}

}  // namespace
