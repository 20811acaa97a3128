// Unix-domain streams and listeners: data both ways between threads,
// addresses as the kernel reports them, peer credentials, failed creation
// closing what it opened, options, and the debug forms.
#include "std/src/os/unix/net/stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "std/os/unix/net/unix_test_support.h"
#include "std/src/os/unix/net/listener.h"

namespace {

using namespace nolm_test::unix_net;
using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::core::time::Duration;
using nolm::std::io::ErrorKind;
using nolm::std::net::Shutdown;
using nolm::std::os::unix::net::UCred;
using nolm::std::os::unix::net::UnixListener;
using nolm::std::os::unix::net::UnixStream;

// The listener is bound before a thread starts, so a client may connect before the server reaches
// accept. End of data travels in two steps: a client shuts down its writing side, the handler
// reads 0 and closes its stream, and that close ends the client's read_to_end.
TEST(UnixStream, ListenerAndClientsExchangeDataBothWays) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.join("echo.sock");
  UnixListener listener = UnixListener::bind(as_path(path)).unwrap();
  EXPECT_TRUE(cloexec(listener.as_raw_fd()));
  EXPECT_EQ(text(listener.local_addr().unwrap().as_pathname()->as_u8_slice()), path);

  // Both loops use this count: the server accepts exactly this many connections, so with fewer
  // clients server.join would wait forever.
  constexpr int kClients = 3;
  std::thread server([&] {
    std::vector<std::thread> handlers;
    for (int i = 0; i < kClients; ++i) {
      auto [stream, peer] = listener.accept().unwrap();
      EXPECT_TRUE(peer.is_unnamed());
      EXPECT_TRUE(cloexec(stream.as_raw_fd()));
      // The handler owns the stream, so its socket closes when the thread's function is done. The
      // client's read_to_end depends on that close.
      handlers.emplace_back([s = std::move(stream)]() mutable {
        std::string buf(8192, '\0');
        for (;;) {
          usize n = s.read(mut_bytes(buf)).unwrap();
          if (n == 0) break;
          // Flipping the bits shows that the bytes went through the handler: 0x00 comes back as
          // 0xFF, and the client flips it again before comparing.
          for (usize j = 0; j < n; ++j) buf[j] = char(~buf[j]);
          s.write_all(Slice<const u8>(reinterpret_cast<const u8*>(buf.data()), n)).unwrap();
        }
      });
    }
    for (auto& h : handlers) h.join();
  });

  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // `c` is captured by value because the loop changes it while the thread runs; the other
    // captures outlive the joins below.
    clients.emplace_back([&, c] {
      UnixStream stream = UnixStream::connect(as_path(path)).unwrap();
      EXPECT_EQ(text(stream.peer_addr().unwrap().as_pathname()->as_u8_slice()), path);
      std::string sent(1 << 18, '\0');
      // The cast keeps the low 8 bits, so index 20 of client 1 gives 261, stored as 5. Adding `c`
      // makes the clients' data differ, and a mixed-up connection would show.
      for (usize i = 0; i < sent.size(); ++i) sent[i] = char(i * 13 + c);
      UnixStream writer = stream.try_clone().unwrap();
      // Writing needs its own thread: 262144 bytes go out while the echo comes back, and if nobody
      // read the echo, both sides could end up blocked on full socket buffers.
      std::thread w([&] {
        writer.write_all(bytes(sent)).unwrap();
        // The shutdown acts on the connection, not on one descriptor. Dropping `writer` alone
        // would not end the data, because `stream` still holds the same socket open.
        writer.shutdown(Shutdown::Write).unwrap();
      });
      nolm::Vec<u8> got;
      stream.read_to_end(got).unwrap();
      // The join comes before the assertions, since a failed ASSERT returns at once and destroying
      // a joinable std::thread terminates the process.
      w.join();
      ASSERT_EQ(got.len(), sent.size());
      for (usize i = 0; i < sent.size(); ++i) ASSERT_EQ(char(~got[i]), sent[i]) << i;
    });
  }
  for (auto& c : clients) c.join();
  server.join();
}

// The kernel records the credentials of the process at connect (or
// socketpair) time; here that is this process.
TEST(UnixStream, PeerCredIsTheCallersOwnIds) {
  UCred own{getpid(), getuid(), getgid()};
  auto [a, b] = UnixStream::pair().unwrap();
  EXPECT_EQ(a.peer_cred().unwrap(), own);
  EXPECT_EQ(b.peer_cred().unwrap(), own);

  TempDir dir;
  ASSERT_TRUE(dir.ok());
  UnixListener listener = UnixListener::bind(as_path(dir.join("cred.sock"))).unwrap();
  // The connection waits in the listener's queue, so connect returns before accept is called and
  // one thread is enough.
  UnixStream client = UnixStream::connect(as_path(dir.join("cred.sock"))).unwrap();
  auto accepted = listener.accept().unwrap();
  EXPECT_EQ(accepted.first.peer_cred().unwrap(), own);
  EXPECT_EQ(client.peer_cred().unwrap(), own);
  EXPECT_EQ(debug(own), "UCred { pid: " + std::to_string(own.pid) + ", uid: " +
                            std::to_string(own.uid) + ", gid: " + std::to_string(own.gid) + " }");
}

TEST(UnixStream, FailedConnectAndBindCloseTheirSocket) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.join("s");
  // Counts are compared around each failing call; a descriptor left open by it would raise the
  // second count by one.
  int before = open_fd_count();
  auto missing = UnixStream::connect(as_path(path));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(open_fd_count(), before);

  UnixListener first = UnixListener::bind(as_path(path)).unwrap();
  // The baseline is taken again because `first` now holds a descriptor of its own.
  before = open_fd_count();
  auto again = UnixListener::bind(as_path(path));
  ASSERT_TRUE(again.is_err());
  // The first bind created the socket file, and binding to an existing path is refused even within
  // the same process.
  EXPECT_EQ(again.error().kind(), ErrorKind::AddrInUse);
  EXPECT_EQ(open_fd_count(), before);

  // A path refused before any socket is made.
  EXPECT_EQ(error_text(UnixStream::connect(as_path(std::string(200, 'x')))),
            "path must be shorter than SUN_LEN");
  EXPECT_EQ(open_fd_count(), before);
}

TEST(UnixStream, WritingToAClosedPeerIsBrokenPipeWithoutSignal) {
  auto [a, b] = UnixStream::pair().unwrap();
  { UnixStream gone = std::move(b); }
  // By default a write to a closed peer raises SIGPIPE, which would kill the test process;
  // reaching the next line shows that the signal was held back.
  auto r = a.write(bytes("x"));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::BrokenPipe);
  std::string buf(4, '\0');
  EXPECT_EQ(a.read(mut_bytes(buf)).unwrap(), 0u);
}

TEST(UnixStream, OptionsReadBackFromTheKernel) {
  auto [a, b] = UnixStream::pair().unwrap();
  // Asks the kernel directly, so a setter and getter that merely agreed with each other would not
  // pass. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
  auto kernel_int = [](int fd, int name) {
    int v = -1;
    socklen_t l = sizeof v;
    EXPECT_EQ(getsockopt(fd, SOL_SOCKET, name, &v, &l), 0);
    return v;
  };
  EXPECT_FALSE(a.passcred().unwrap());
  a.set_passcred(true).unwrap();
  EXPECT_TRUE(a.passcred().unwrap());
  EXPECT_NE(kernel_int(a.as_raw_fd(), SO_PASSCRED), 0);
  a.set_passcred(false).unwrap();
  EXPECT_EQ(kernel_int(a.as_raw_fd(), SO_PASSCRED), 0);

  // SO_MARK needs CAP_NET_ADMIN.
  auto mark = a.set_mark(0x2a);
  // Either outcome is accepted, as it depends on the privileges the tests run with.
  if (mark.is_ok()) {
    EXPECT_EQ(kernel_int(a.as_raw_fd(), SO_MARK), 0x2a);
  } else {
    EXPECT_EQ(mark.error().kind(), ErrorKind::PermissionDenied) << error_text(mark);
  }

  // Under a microsecond is stored as 1 µs (not as "none"); the kernel keeps
  // it as one clock tick and reports that back.
  a.set_read_timeout(Duration::new_(0, 500)).unwrap();
  timeval tick{};
  socklen_t tl = sizeof tick;
  ASSERT_EQ(getsockopt(a.as_raw_fd(), SOL_SOCKET, SO_RCVTIMEO, &tick, &tl), 0);
  ASSERT_TRUE(tick.tv_sec != 0 || tick.tv_usec != 0);
  // The length of a tick differs between kernels, so the expected value comes from the kernel's
  // answer: 4000 µs, for example, becomes 4000000 ns.
  EXPECT_EQ(*a.read_timeout().unwrap(),
            Duration::new_(tick.tv_sec, nolm::u32(tick.tv_usec) * 1000));
  a.set_write_timeout(Duration::from_secs(3)).unwrap();
  EXPECT_EQ(*a.write_timeout().unwrap(), Duration::from_secs(3));
  a.set_read_timeout(nolm::None).unwrap();
  EXPECT_TRUE(a.read_timeout().unwrap().is_none());
  // The kernel reads a zero timeout as "wait forever", so a zero Duration is refused instead of
  // turning into the opposite of what was asked.
  EXPECT_EQ(error_text(a.set_read_timeout(Duration::from_secs(0))),
            "cannot set a 0 duration timeout");

  // The read timeout was cleared above, so a blocking read of the empty socket would never return.
  a.set_nonblocking(true).unwrap();
  std::string buf(4, '\0');
  auto would_block = a.read(mut_bytes(buf));
  ASSERT_TRUE(would_block.is_err());
  EXPECT_EQ(would_block.error().kind(), ErrorKind::WouldBlock);
  EXPECT_TRUE(a.take_error().unwrap().is_none());

  // The bytes are in `a`'s queue once write_all returns, so the non-blocking peek finds them at
  // once. The read then gets the same four, since a peek removes nothing.
  b.write_all(bytes("peek")).unwrap();
  EXPECT_EQ(a.peek(mut_bytes(buf)).unwrap(), 4u);
  EXPECT_EQ(a.read(mut_bytes(buf)).unwrap(), 4u);
  EXPECT_EQ(buf, "peek");
}

TEST(UnixStream, DebugFormsNameDescriptorAndAddresses) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.join("dbg.sock");
  UnixListener listener = UnixListener::bind(as_path(path)).unwrap();
  EXPECT_EQ(debug(listener), "UnixListener { fd: " + std::to_string(listener.as_raw_fd()) +
                                 ", local: \"" + path + "\" (pathname) }");
  UnixStream client = UnixStream::connect(as_path(path)).unwrap();
  // A client that only connects has no name of its own. The peer's path is known although the
  // connection was never accepted.
  EXPECT_EQ(debug(client), "UnixStream { fd: " + std::to_string(client.as_raw_fd()) +
                               ", local: (unnamed), peer: \"" + path + "\" (pathname) }");
}

}  // namespace
