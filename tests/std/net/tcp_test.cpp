// TCP over loopback: data both ways between threads, shutdown and end of
// stream, broken pipes without SIGPIPE, connecting with a time limit, the
// timeout encoding and every socket option.
#include "std/src/net/tcp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "std/net/net_test_support.h"

namespace {

using namespace nolm_test::net;
using nolm::Option;
using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::core::time::Duration;
using nolm::std::io::ErrorKind;
using nolm::std::net::Shutdown;
using nolm::std::net::TcpListener;
using nolm::std::net::TcpStream;

// The slice aliases the string's own storage and covers its current size. Callers therefore size
// the string first, and must not resize or destroy it while the slice is in use.
Slice<u8> mut_bytes(std::string& s) {
  return Slice<u8>(reinterpret_cast<u8*>(s.data()), s.size());
}

// The listener accepts connections from here on: tests may connect before calling accept, because
// the kernel completes the handshake and queues the connection. Callers ask local_addr for the
// port instead of assuming one.
TcpListener listen_loopback() {
  return TcpListener::bind(loopback_v4()).unwrap();
}

// Close-on-exec belongs to the descriptor number and not to the socket behind it, so a clone has
// to be checked separately from its original.
bool cloexec(int fd) {
  return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(TcpLoopback, ClientsAndServerExchangeDataBothWays) {
  TcpListener listener = listen_loopback();
  SocketAddr addr = listener.local_addr().unwrap();
  // Sets both the number of connects and the number of accepts. They have to match, or the server
  // thread would wait in accept forever.
  constexpr int kClients = 3;
  // The server answers each byte with its complement, until the client
  // shuts its sending side; it then closes.
  std::thread server([&] {
    std::vector<std::thread> handlers;
    for (int i = 0; i < kClients; ++i) {
      auto [stream, peer] = listener.accept().unwrap();
      EXPECT_TRUE(peer.ip().is_loopback());
      // The handler owns its stream, so the connection closes when the handler ends. That close is
      // the end of stream the client's read_to_end waits for.
      handlers.emplace_back([s = std::move(stream)]() mutable {
        std::string buf(16384, '\0');
        for (;;) {
          // The buffer is not empty, so a count of 0 can only mean that the client has shut its
          // sending side.
          usize n = s.read(mut_bytes(buf)).unwrap();
          if (n == 0) break;
          // The operand is promoted to int before the complement, and the cast keeps the low byte:
          // 0x07 goes back as 0xF8.
          for (usize j = 0; j < n; ++j) buf[j] = char(~buf[j]);
          // Echoes just the n bytes of this read; what lies beyond them in the buffer is left over
          // from earlier rounds.
          s.write_all(Slice<const u8>(reinterpret_cast<const u8*>(buf.data()), n)).unwrap();
        }
      });
    }
    for (auto& h : handlers) h.join();
  });

  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      TcpStream stream = TcpStream::connect(addr).unwrap();
      std::string sent(1 << 20, '\0');
      // The client number shifts the pattern, so an answer sent to the wrong client fails on its
      // first byte: client 0 starts 0, 7, 14 and client 1 starts 1, 8, 15.
      for (usize i = 0; i < sent.size(); ++i) sent[i] = char(i * 7 + c);
      // A clone writes while this thread reads, so neither side's buffers
      // can fill up and stall the other.
      TcpStream writer = stream.try_clone().unwrap();
      std::thread w([&] {
        writer.write_all(bytes(sent)).unwrap();
        // Shutdown acts on the connection and not just on this clone, so the server sees the end
        // although the original descriptor is still open. Merely dropping the clone would not
        // signal it, and both sides would wait for each other.
        writer.shutdown(Shutdown::Write).unwrap();
      });
      nolm::Vec<u8> got;
      stream.read_to_end(got).unwrap();
      // Joined before the assertions, because a failing ASSERT returns from the lambda, and
      // destroying a thread that is still joinable ends the process.
      w.join();
      ASSERT_EQ(got.len(), sent.size());
      for (usize i = 0; i < sent.size(); ++i) {
        // The complement is an int, so it is cut back to a byte before comparing. FAIL returns at
        // the first mismatch instead of reporting up to a million of them.
        if (got[i] != u8(~sent[i])) FAIL() << "byte " << i;
      }
      // The server closed after answering everything: more reads see the end.
      std::string more(8, '\0');
      EXPECT_EQ(stream.read(mut_bytes(more)).unwrap(), 0u);
    });
  }
  for (auto& c : clients) c.join();
  server.join();
}

TEST(TcpLoopback, AddressesPeekVectoredTransfersAndDebugForm) {
  TcpListener listener = listen_loopback();
  SocketAddr addr = listener.local_addr().unwrap();
  TcpStream client = TcpStream::connect(addr).unwrap();
  auto [server, peer] = listener.accept().unwrap();
  EXPECT_TRUE(client.peer_addr().unwrap() == addr);
  // Each end must name the other: the client's local address is what accept reported as the peer.
  EXPECT_TRUE(client.local_addr().unwrap() == peer);
  EXPECT_TRUE(server.peer_addr().unwrap() == peer);

  std::string a = "hello ", b = "world";
  nolm::std::io::IoSlice parts[] = {bytes(a), bytes(b)};
  EXPECT_EQ(client.write_vectored(Slice<const nolm::std::io::IoSlice>(parts, 2)).unwrap(), 11u);
  // Peeking leaves the bytes in place; wait until all 11 have arrived.
  std::string peeked(32, '\0');
  // Every peek starts again at the front of the queue, so the count replaces n and is not added to
  // it.
  usize n = 0;
  while (n < 11) n = server.peek(mut_bytes(peeked)).unwrap();
  EXPECT_EQ(peeked.substr(0, n), "hello world");
  std::string x(6, '\0'), y(5, '\0');
  nolm::std::io::IoSliceMut into[] = {mut_bytes(x), mut_bytes(y)};
  // The buffers hold 6 and 5 bytes, so "hello " fills the first and "world" the second. One call
  // is enough because the loop above has already seen all 11 bytes queued.
  EXPECT_EQ(server.read_vectored(Slice<nolm::std::io::IoSliceMut>(into, 2)).unwrap(), 11u);
  EXPECT_EQ(x + y, "hello world");

  std::string want = "TcpStream { addr: " + text(client.local_addr().unwrap()) +
                     ", peer: " + text(addr) + ", fd: " + std::to_string(client.as_raw_fd()) + " }";
  EXPECT_EQ(debug(client), want);
  EXPECT_EQ(debug(listener), "TcpListener { addr: " + text(addr) +
                                 ", fd: " + std::to_string(listener.as_raw_fd()) + " }");
  // A stream that is not connected has no peer field.
  TcpStream unconnected(nolm::std::sys::net::Socket::new_raw(AF_INET, SOCK_STREAM).unwrap());
  // The socket was never bound either, so its local address reads as the wildcard with port 0.
  EXPECT_EQ(debug(unconnected),
            "TcpStream { addr: 0.0.0.0:0, fd: " + std::to_string(unconnected.as_raw_fd()) + " }");
}

TEST(TcpLoopback, EveryDescriptorIsCloseOnExecAndClonesStayAboveTwo) {
  TcpListener listener = listen_loopback();
  TcpStream client = TcpStream::connect(listener.local_addr().unwrap()).unwrap();
  // The first unwrap takes the item out of the iterator's Option, the second takes the stream out
  // of the accept result.
  TcpStream server = listener.incoming().next().unwrap().unwrap();
  TcpStream clone = client.try_clone().unwrap();
  TcpListener listener_clone = listener.try_clone().unwrap();
  for (int fd : {listener.as_raw_fd(), client.as_raw_fd(), server.as_raw_fd(), clone.as_raw_fd(),
                 listener_clone.as_raw_fd()}) {
    EXPECT_TRUE(cloexec(fd)) << fd;
    // Numbers 0 to 2 are the standard streams; a socket given one of them would be mistaken for
    // stdin, stdout or stderr.
    EXPECT_GE(fd, 3);
  }
  EXPECT_NE(clone.as_raw_fd(), client.as_raw_fd());
  // The listener asked for address reuse.
  int reuse = 0;
  socklen_t len = sizeof reuse;
  ASSERT_EQ(getsockopt(listener.as_raw_fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, &len), 0);
  EXPECT_NE(reuse, 0);
}

// Writes until the connection, closed by the peer, refuses; SIGPIPE is
// blocked in this thread, so a raised one stays pending where the test can
// see it instead of ending the process.
template <class WriteOnce>
void expect_broken_pipe_without_sigpipe(WriteOnce write_once) {
  // The old mask is kept so that the thread leaves the helper with the signal state it came with.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  TcpListener listener = listen_loopback();
  TcpStream client = TcpStream::connect(listener.local_addr().unwrap()).unwrap();
  { auto accepted = listener.accept().unwrap(); }  // closed at once
  std::string buf(1, '\0');
  // Reading the end of stream first makes sure the peer's close has arrived before any write is
  // tried.
  EXPECT_EQ(client.read(mut_bytes(buf)).unwrap(), 0u);  // the peer's end of stream
  Option<nolm::std::io::Error> failure;
  // The first write can still succeed: the kernel learns that nobody is there only from the reset
  // that answers it. Later writes then fail, and the cap of 1000 keeps a write that never fails
  // from looping forever.
  for (int i = 0; i < 1000 && failure.is_none(); ++i) {
    auto r = write_once(client);
    if (r.is_err()) failure = std::move(r).unwrap_err();
  }
  ASSERT_TRUE(failure.is_some());
  EXPECT_EQ(failure->kind(), ErrorKind::BrokenPipe) << text(*failure);
  sigset_t pending;
  sigpending(&pending);
  bool raised = sigismember(&pending, SIGPIPE);
  if (raised) {
    int sig;
    // Takes the pending signal off the thread. Left pending, it would be delivered as soon as the
    // old mask is restored below, and its default action ends the process.
    sigwait(&block, &sig);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_FALSE(raised) << "SIGPIPE was raised";
}

TEST(TcpLoopback, WritingToAClosedPeerIsBrokenPipeWithoutSigpipe) {
  std::string data = "data";
  // The result is returned without unwrapping, since the helper needs the error itself to stop its
  // loop and check the kind.
  expect_broken_pipe_without_sigpipe([&](const TcpStream& s) { return s.write(bytes(data)); });
}

TEST(TcpLoopback, VectoredWriteToAClosedPeerIsBrokenPipeWithoutSigpipe) {
  std::string data = "data";
  expect_broken_pipe_without_sigpipe([&](const TcpStream& s) {
    // One slice is enough here, because the test is about how a vectored write reports the failure
    // and not about gathering buffers.
    nolm::std::io::IoSlice one[] = {bytes(data)};
    return s.write_vectored(Slice<const nolm::std::io::IoSlice>(one, 1));
  });
}

TEST(TcpConnect, ListsAreTriedInTurnAndEmptyListsAreAnError) {
  SocketAddr closed;
  {
    // Binding and then dropping a listener yields a real port number on which nobody listens any
    // more, so connecting to it is refused.
    TcpListener gone = listen_loopback();
    closed = gone.local_addr().unwrap();
  }
  TcpListener live = listen_loopback();
  // The dead address comes first, so a successful connect shows that a refusal moves on to the
  // next entry; the peer check below confirms which one answered.
  SocketAddr list[] = {closed, live.local_addr().unwrap()};
  TcpStream s = TcpStream::connect(Slice<const SocketAddr>(list, 2)).unwrap();
  EXPECT_TRUE(s.peer_addr().unwrap() == list[1]);

  // Cutting the same list to one entry leaves just the dead address, and its own error has to come
  // through.
  auto refused = TcpStream::connect(Slice<const SocketAddr>(list, 1));
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error().kind(), ErrorKind::ConnectionRefused);

  // With no entry there is no failed attempt whose error could be returned, so the call reports a
  // separate InvalidInput error.
  auto none = TcpStream::connect(Slice<const SocketAddr>(list, 0));
  ASSERT_TRUE(none.is_err());
  EXPECT_EQ(text(none.error()), "could not resolve to any addresses");
  EXPECT_EQ(none.error().kind(), ErrorKind::InvalidInput);
  // Text and (text, port) forms resolve the same way.
  nolm::u16 port = list[1].port();
  std::string t = "127.0.0.1:" + std::to_string(port);
  EXPECT_TRUE(TcpStream::connect(nolm::Str(t.data(), t.size())).is_ok());
  EXPECT_TRUE(
      TcpStream::connect(std::pair<nolm::Str, nolm::u16>(nolm::Str("127.0.0.1"), port)).is_ok());
}

// A listener whose accept queue is full: the kernel drops further
// connection requests, so a connect to it stays unanswered.
struct FullListener {
  int fd = -1;
  // Client sockets that keep the queue full. They stay open for as long as the object lives and
  // are closed in the destructor.
  std::vector<int> fillers;
  // Filled in after bind, from the port the kernel chose; it keeps its default value when the
  // setup fails.
  SocketAddr addr;

  FullListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The bind leaves the port as 0 for the kernel to choose, and getsockname writes the chosen
    // one back into the same record. A backlog of 0 keeps the queue as short as possible, so few
    // connects fill it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "listener";
      return;
    }
    addr = loopback_v4(ntohs(a.sin_port));
    // Connect until one request goes unanswered.
    for (int i = 0; i < 64; ++i) {
      // Non-blocking, so that connect returns at once and the poll below limits the wait. A
      // blocking connect would hang on the very condition this loop is looking for.
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers.push_back(c);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{c, POLLOUT, 0};
      // A socket becomes writable once its connect has finished, so 200 ms without an event means
      // the request went unanswered and the queue is full. After 64 answered requests the
      // constructor records a failure instead.
      if (::poll(&p, 1, 200) == 0) return;
    }
    ADD_FAILURE() << "the accept queue never filled";
  }
  ~FullListener() {
    for (int c : fillers) ::close(c);
    ::close(fd);
  }
};

TEST(TcpConnectTimeout, UnansweredConnectionsTimeOut) {
  FullListener full;
  // A zero limit is rejected as a bad argument and must not be reported as a connect that timed
  // out.
  auto zero = TcpStream::connect_timeout(full.addr, Duration::ZERO);
  ASSERT_TRUE(zero.is_err());
  EXPECT_EQ(text(zero.error()), "cannot set a 0 duration timeout");
  EXPECT_EQ(zero.error().kind(), ErrorKind::InvalidInput);

  // One nanosecond is the smallest limit that is not zero. It has to end in the same timeout as 20
  // ms, neither rejected as zero nor turned into an endless wait.
  for (Duration t : {Duration::NANOSECOND, Duration::from_millis(20)}) {
    auto r = TcpStream::connect_timeout(full.addr, t);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(text(r.error()), "connection timed out");
    EXPECT_EQ(r.error().kind(), ErrorKind::TimedOut);
  }
}

TEST(TcpConnectTimeout, RefusedAndSuccessfulConnections) {
  SocketAddr closed;
  {
    TcpListener gone = listen_loopback();
    closed = gone.local_addr().unwrap();
  }
  // On loopback a refusal arrives long before five seconds, so the error must keep its own kind
  // and not become TimedOut.
  auto refused = TcpStream::connect_timeout(closed, Duration::from_secs(5));
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error().kind(), ErrorKind::ConnectionRefused) << text(refused.error());

  TcpListener live = listen_loopback();
  TcpStream s =
      TcpStream::connect_timeout(live.local_addr().unwrap(), Duration::from_secs(5)).unwrap();
  EXPECT_TRUE(s.peer_addr().unwrap() == live.local_addr().unwrap());
  // Back in blocking mode after the connect.
  EXPECT_EQ(fcntl(s.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(cloexec(s.as_raw_fd()));
}

TEST(TcpTimeouts, AreStoredInMicrosecondsAndNeverAsZero) {
  TcpListener listener = listen_loopback();
  TcpStream s = TcpStream::connect(listener.local_addr().unwrap()).unwrap();
  EXPECT_TRUE(s.read_timeout().unwrap().is_none());
  // Under a microsecond is stored as 1 µs, not as (0, 0), which would mean
  // none. The kernel keeps timeouts in clock ticks and reads 1 µs back as
  // one tick, so the value read back is compared with what getsockopt
  // itself reports.
  s.set_read_timeout(Duration::from_nanos(500)).unwrap();
  Option<Duration> tiny = s.read_timeout().unwrap();
  ASSERT_TRUE(tiny.is_some());
  timeval kernel{};
  socklen_t klen = sizeof kernel;
  ASSERT_EQ(getsockopt(s.as_raw_fd(), SOL_SOCKET, SO_RCVTIMEO, &kernel, &klen), 0);
  EXPECT_TRUE(kernel.tv_sec != 0 || kernel.tv_usec != 0);
  // The kernel's record counts microseconds, so the factor 1000 turns them into the nanoseconds a
  // Duration takes.
  EXPECT_TRUE(*tiny == Duration::new_(kernel.tv_sec, nolm::u32(kernel.tv_usec) * 1000));
  // At 100 clock ticks a second one tick lasts 10 ms, so the bound leaves room for a kernel with
  // that rate.
  EXPECT_TRUE(*tiny <= Duration::from_millis(10));
  // The 999 ns below a full microsecond are cut off: 500,000,999 ns becomes 500,000 µs, and 1.5 s
  // is read back.
  s.set_write_timeout(Duration::new_(1, 500'000'999)).unwrap();
  EXPECT_TRUE(s.write_timeout().unwrap() == Option<Duration>(Duration::new_(1, 500'000'000)));
  s.set_read_timeout(nolm::None).unwrap();
  EXPECT_TRUE(s.read_timeout().unwrap().is_none());
  // Removing the limit takes None; a zero duration is an error and not a second way to say it.
  auto zero = s.set_read_timeout(Duration::ZERO);
  ASSERT_TRUE(zero.is_err());
  EXPECT_EQ(text(zero.error()), "cannot set a 0 duration timeout");
  // What the kernel holds, read with the C library directly.
  timeval tv{};
  socklen_t len = sizeof tv;
  // This is the write limit set above, which must have survived the later changes to the read
  // limit.
  ASSERT_EQ(getsockopt(s.as_raw_fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 1);
  EXPECT_EQ(tv.tv_usec, 500000);
  // A read that times out reports WouldBlock.
  s.set_read_timeout(Duration::from_millis(1)).unwrap();
  std::string buf(4, '\0');
  // The connection is never accepted by the test and nothing is sent on it, so the read can end
  // only through its 1 ms limit.
  auto r = s.read(mut_bytes(buf));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
}

TEST(TcpOptions, EveryOptionReadsBackWhatWasSet) {
  TcpListener listener = listen_loopback();
  TcpStream s = TcpStream::connect(listener.local_addr().unwrap()).unwrap();

  // Both values are set and read in turn, so a getter that returned a constant would fail one of
  // the rounds.
  for (bool on : {true, false}) {
    s.set_nodelay(on).unwrap();
    EXPECT_EQ(s.nodelay().unwrap(), on);
    s.set_quickack(on).unwrap();
    // Read back right after setting, because Linux may leave quick-ack mode by itself as the
    // connection goes on.
    EXPECT_EQ(s.quickack().unwrap(), on);
  }
  EXPECT_TRUE(s.linger().unwrap().is_none());
  // The kernel's linger record counts whole seconds, so the 999 ns are dropped and exactly 5 s
  // comes back.
  s.set_linger(Duration::new_(5, 999)).unwrap();
  EXPECT_TRUE(s.linger().unwrap() == Option<Duration>(Duration::from_secs(5)));
  linger l{};
  socklen_t len = sizeof l;
  ASSERT_EQ(getsockopt(s.as_raw_fd(), SOL_SOCKET, SO_LINGER, &l, &len), 0);
  EXPECT_EQ(l.l_onoff, 1);
  EXPECT_EQ(l.l_linger, 5);
  s.set_linger(nolm::None).unwrap();
  EXPECT_TRUE(s.linger().unwrap().is_none());

  s.set_ttl(77).unwrap();
  EXPECT_EQ(s.ttl().unwrap(), 77u);
  // Linux keeps this limit as a number of retransmissions whose waits double from 1 s, which gives
  // totals of 1, 3 and 7 s. The values 3 and 1 used here therefore read back unchanged, while 2
  // would come back as 3.
  s.set_deferaccept(Duration::from_secs(3)).unwrap();
  EXPECT_TRUE(s.deferaccept().unwrap() == Duration::from_secs(3));
  listener.set_deferaccept(Duration::from_secs(1)).unwrap();
  EXPECT_TRUE(listener.deferaccept().unwrap() == Duration::from_secs(1));
  listener.set_ttl(12).unwrap();
  EXPECT_EQ(listener.ttl().unwrap(), 12u);

  EXPECT_TRUE(s.take_error().unwrap().is_none());

  s.set_nonblocking(true).unwrap();
  std::string buf(4, '\0');
  // No data has been sent to this end, so the read must return at once, with the same error kind
  // as a read that runs into its time limit.
  auto r = s.read(mut_bytes(buf));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
  s.set_nonblocking(false).unwrap();
  EXPECT_EQ(fcntl(s.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(TcpOptions, PendingErrorsAreTakenOnce) {
  SocketAddr closed;
  {
    TcpListener gone = listen_loopback();
    closed = gone.local_addr().unwrap();
  }
  // A non-blocking connect to a closed port leaves ECONNREFUSED pending
  // (or reports it at once).
  auto sock = nolm::std::sys::net::Socket::new_raw(AF_INET, SOCK_STREAM).unwrap();
  // Has to come before the connect, since a blocking connect would return the refusal directly and
  // leave nothing pending.
  sock.set_nonblocking(true).unwrap();
  // Kept and not unwrapped: a non-blocking connect normally reports that it is still in progress,
  // which is an error here but not a failure.
  auto r = sock.connect(closed);
  TcpStream s(std::move(sock));
  if (r.is_err() && r.error().kind() == ErrorKind::ConnectionRefused)
    GTEST_SKIP() << "refused at once";
  pollfd p{s.as_raw_fd(), POLLOUT, 0};
  // A failed connect also wakes the poll, so after this line the outcome is known. The five
  // seconds just keep the test from hanging.
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  Option<nolm::std::io::Error> e = s.take_error().unwrap();
  ASSERT_TRUE(e.is_some());
  EXPECT_EQ(e->kind(), ErrorKind::ConnectionRefused);
  // Reading SO_ERROR clears it in the kernel, so the second call finds nothing.
  EXPECT_TRUE(s.take_error().unwrap().is_none());
}

TEST(TcpLoopback, Ipv6WhenConfigured) {
  if (!ipv6_loopback_available()) GTEST_SKIP() << "::1 is not configured on this machine";
  TcpListener listener = TcpListener::bind(loopback_v6()).unwrap();
  // A separate socket is needed because Linux refuses to change the IPv6-only option once a socket
  // is bound, as the listener already is.
  auto unbound = nolm::std::sys::net::Socket::new_raw(AF_INET6, SOCK_STREAM).unwrap();
  for (bool on : {true, false}) {
    unbound.set_only_v6(on).unwrap();
    EXPECT_EQ(unbound.only_v6().unwrap(), on);
  }
  SocketAddr addr = listener.local_addr().unwrap();
  ASSERT_TRUE(addr.is_ipv6());
  TcpStream c = TcpStream::connect_timeout(addr, Duration::from_secs(5)).unwrap();
  auto [s, peer] = listener.accept().unwrap();
  EXPECT_TRUE(peer.ip() == nolm::core::net::IpAddr(Ipv6Addr::LOCALHOST));
  std::string msg = "over six";
  c.write_all(bytes(msg)).unwrap();
  // Sized to the message, because read_exact waits until the whole buffer is filled.
  std::string got(msg.size(), '\0');
  s.read_exact(mut_bytes(got)).unwrap();
  EXPECT_EQ(got, msg);
  // The client's port is chosen by the kernel, so just the start of the text is compared; position
  // 0 means that it begins with this prefix.
  EXPECT_EQ(debug(c).find("TcpStream { addr: [::1]:"), 0u);
}

}  // namespace
