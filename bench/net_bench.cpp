// Networking beside glibc: parsing and printing addresses against
// inet_pton/inet_ntop, TCP throughput over loopback against plain
// send/recv loops, and UDP ping-pong against plain sendto/recvfrom.
//
//   net/parse_v4, net/parse_v6   one parse of each of 64 texts per iteration
//   net/print_v4, net/print_v6   one text form of each of 64 addresses
//   net/tcp_1gib                 1 GiB in 64 KiB writes from this thread to
//                                a reader thread (CPU time of the writer)
//   net/udp_pingpong             one 32-byte datagram there and back
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/net/mod.h"
#include "support/ratio.h"

namespace {

namespace net = nolm::std::net;
using nolm::Slice;
using nolm::u8;
using nolm::usize;

// The vectors run in parallel: v4[i] is the text of a4[i] and v6[i] that of a6[i], so the parse
// and print benchmarks work on the same addresses.
struct Texts {
  std::vector<std::string> v4, v6;
  std::vector<net::Ipv4Addr> a4;
  std::vector<net::Ipv6Addr> a6;
};

const Texts& texts() {
  // Built once, on the first call. The wrappers below evaluate texts() as an argument, so this
  // work is over before the timing loop of the called benchmark starts.
  static Texts t = [] {
    Texts t;
    std::mt19937_64 rng(7);
    for (int i = 0; i < 64; ++i) {
      net::Ipv4Addr a = net::Ipv4Addr::from_bits(nolm::u32(rng()));
      nolm::u16 g[8];
      // About one group in three is zero, so that runs of zero groups turn up and some texts
      // contain the shortened "::" form, which takes a separate path in parsing and printing.
      for (auto& x : g) x = (rng() % 3 == 0) ? 0 : nolm::u16(rng());
      net::Ipv6Addr b = net::Ipv6Addr::from_segments(g);
      char buf[INET6_ADDRSTRLEN];
      // glibc writes the texts for both families, so both parsers read identical input. The buffer
      // is sized for the longest IPv6 text with its terminator, which also covers IPv4.
      inet_ntop(AF_INET, a.octets(), buf, sizeof buf);
      t.v4.push_back(buf);
      inet_ntop(AF_INET6, b.octets(), buf, sizeof buf);
      t.v6.push_back(buf);
      t.a4.push_back(a);
      t.a6.push_back(b);
    }
    return t;
  }();
  return t;
}

// T selects the address type and cannot be deduced from the arguments, so callers name it. The
// whole result, success or error, is handed to DoNotOptimize to keep the parse from being dropped.
template <class T>
void parse_nolm(benchmark::State& state, const std::vector<std::string>& in) {
  for (auto _ : state) {
    for (const std::string& s : in) {
      auto r = T::from_str(nolm::Str(s.data(), s.size()));
      benchmark::DoNotOptimize(r);
    }
  }
}
void parse_glibc(benchmark::State& state, int family, const std::vector<std::string>& in) {
  // inet_pton writes 4 bytes for AF_INET and 16 for AF_INET6, so one buffer serves both families.
  unsigned char out[16];
  for (auto _ : state) {
    for (const std::string& s : in) {
      // The return value only reports success; the address itself lands in out, which is why both
      // are kept alive below.
      int r = inet_pton(family, s.c_str(), out);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(out);
    }
  }
}

void parse_v4_nolm(benchmark::State& s) {
  parse_nolm<net::Ipv4Addr>(s, texts().v4);
}
void parse_v4_glibc(benchmark::State& s) {
  parse_glibc(s, AF_INET, texts().v4);
}
void parse_v6_nolm(benchmark::State& s) {
  parse_nolm<net::Ipv6Addr>(s, texts().v6);
}
void parse_v6_glibc(benchmark::State& s) {
  parse_glibc(s, AF_INET6, texts().v6);
}

// Printing into a fixed buffer through the formatter, as inet_ntop does.
struct FixedWriter {
  // The pieces written for one address must fit here together; the longest IPv6 text is 45
  // characters.
  char buf[64];
  usize len = 0;
  // Appends at len, so successive pieces join up: "10" and then "." move len from 0 to 2 to 3. No
  // terminator is added; len alone marks the end of the text.
  nolm::core::fmt::Result write_str(nolm::Str s) {
    __builtin_memcpy(buf + len, s.ptr, s.len);
    len += s.len;
    return nolm::core::fmt::ok();
  }
};

template <class T>
void print_nolm(benchmark::State& state, const std::vector<T>& in) {
  for (auto _ : state) {
    for (const T& a : in) {
      // A new writer for each address starts again at len 0; a reused one would append every text
      // after the last.
      FixedWriter w;
      nolm::core::fmt::Formatter f(nolm::core::fmt::as_write(w));
      (void)nolm::core::fmt::Display<T>::fmt(a, f);
      benchmark::DoNotOptimize(w.buf);
      benchmark::DoNotOptimize(w.len);
    }
  }
}
template <class T>
void print_glibc(benchmark::State& state, int family, const std::vector<T>& in) {
  char buf[INET6_ADDRSTRLEN];
  for (auto _ : state) {
    for (const T& a : in) {
      // inet_ntop writes from the start of buf and terminates the text, so the buffer can be
      // reused without a reset.
      const char* r = inet_ntop(family, a.octets(), buf, sizeof buf);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(buf);
    }
  }
}

void print_v4_nolm(benchmark::State& s) {
  print_nolm(s, texts().a4);
}
void print_v4_glibc(benchmark::State& s) {
  print_glibc(s, AF_INET, texts().a4);
}
void print_v6_nolm(benchmark::State& s) {
  print_nolm(s, texts().a6);
}
void print_v6_glibc(benchmark::State& s) {
  print_glibc(s, AF_INET6, texts().a6);
}

constexpr usize kChunk = 64 << 10;
// A multiple of kChunk: 16384 chunks make exactly 1 GiB. The write loops therefore stop right at
// kTotal, and no bytes stay in the stream to be counted by the next iteration's reader.
constexpr usize kTotal = usize(1) << 30;

// One connection serves all iterations. Port 0 lets the kernel pick a free port, which local_addr
// then reports. Connecting before accepting works on a single thread because the kernel completes
// the handshake for a listening socket.
void tcp_nolm(benchmark::State& state) {
  net::TcpListener l = net::TcpListener::bind("127.0.0.1:0").unwrap();
  net::TcpStream tx = net::TcpStream::connect(l.local_addr().unwrap()).unwrap();
  net::TcpStream rx = std::move(l.accept().unwrap().first);
  std::vector<u8> out(kChunk, 0x5a);
  for (auto _ : state) {
    // Reading needs its own thread: with nobody draining the stream, the writer would block once
    // the socket buffers were full.
    std::thread reader([&] {
      std::vector<u8> in(kChunk);
      // Bytes are counted, not reads, since TCP keeps no write boundaries and a read may return
      // less than a chunk.
      usize got = 0;
      while (got < kTotal) got += rx.read(Slice<u8>(in.data(), in.size())).unwrap();
    });
    for (usize sent = 0; sent < kTotal; sent += kChunk) {
      tx.write_all(Slice<const u8>(out.data(), out.size())).unwrap();
    }
    // Joining inside the loop makes an iteration last until the final byte is read, and ensures
    // that two readers never share rx.
    reader.join();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void tcp_plain(benchmark::State& state) {
  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in a is zero at bind, so the kernel chooses one; getsockname writes it back into a,
  // which connect then uses. The chain stops at the first call that fails, and a failed socket
  // call ends here too, as bind rejects descriptor -1.
  if (bind(lfd, (sockaddr*)&a, sizeof a) || listen(lfd, 1) || getsockname(lfd, (sockaddr*)&a, &len))
    abort();
  int tx = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(tx, (sockaddr*)&a, sizeof a)) abort();
  int rx = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
  std::vector<u8> out(kChunk, 0x5a);
  for (auto _ : state) {
    std::thread reader([&] {
      std::vector<u8> in(kChunk);
      usize got = 0;
      while (got < kTotal) {
        ssize_t r = recv(rx, in.data(), in.size(), 0);
        // Zero means the peer has closed and a negative value is an error; in neither case would
        // got ever reach kTotal.
        if (r <= 0) abort();
        got += usize(r);
      }
    });
    for (usize sent = 0; sent < kTotal; sent += kChunk) {
      usize off = 0;
      while (off < kChunk) {
        // send may accept only part of a chunk: if it takes 40000 bytes, the next call offers the
        // remaining 25536. MSG_NOSIGNAL turns a broken connection into an error return instead of
        // SIGPIPE.
        ssize_t r = send(tx, out.data() + off, kChunk - off, MSG_NOSIGNAL);
        if (r <= 0) abort();
        off += usize(r);
      }
    }
    reader.join();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
  close(tx);
  close(rx);
  close(lfd);
}

// The echo side of the ping-pong, in plain calls for both members so that
// only the measured thread's calls differ; a 1-byte datagram stops it.
std::thread start_echo(int fd) {
  // The thread gets only a copy of the descriptor number, so the caller must keep the socket open
  // until it has joined the thread.
  return std::thread([fd] {
    char buf[64];
    for (;;) {
      sockaddr_storage from;
      // Reset on every pass, because recvfrom overwrites len with the size of the sender's
      // address.
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd, buf, sizeof buf, 0, (sockaddr*)&from, &len);
      // Covers errors (-1) and empty datagrams as well as the 1-byte stop message.
      if (n <= 1) return;
      sendto(fd, buf, size_t(n), MSG_NOSIGNAL, (sockaddr*)&from, len);
    }
  });
}

void udp_nolm(benchmark::State& state) {
  net::UdpSocket echo = net::UdpSocket::bind("127.0.0.1:0").unwrap();
  net::UdpSocket me = net::UdpSocket::bind("127.0.0.1:0").unwrap();
  net::SocketAddr to = echo.local_addr().unwrap();
  std::thread t = start_echo(echo.as_raw_fd());
  u8 msg[32] = {1}, buf[64];
  for (auto _ : state) {
    // Each send waits for its echo before the next, so at most one datagram is in flight.
    me.send_to_addr(Slice<const u8>(msg, sizeof msg), to).unwrap();
    auto r = me.recv_from(Slice<u8>(buf, sizeof buf)).unwrap();
    benchmark::DoNotOptimize(r);
  }
  // The echo thread leaves its loop on this datagram without answering; without it the join would
  // wait forever.
  me.send_to_addr(Slice<const u8>(msg, 1), to).unwrap();
  t.join();
}

void udp_plain(benchmark::State& state) {
  auto make = [] {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr*)&a, sizeof a)) abort();
    return fd;
  };
  int echo = make(), me = make();
  sockaddr_in to{};
  socklen_t len = sizeof to;
  // Only the echo socket's port has to be looked up; the echo thread learns the address of me from
  // each datagram it receives.
  getsockname(echo, (sockaddr*)&to, &len);
  std::thread t = start_echo(echo);
  char msg[32] = {1}, buf[64];
  for (auto _ : state) {
    if (sendto(me, msg, sizeof msg, MSG_NOSIGNAL, (sockaddr*)&to, sizeof to) < 0) abort();
    sockaddr_storage from;
    socklen_t flen = sizeof from;
    ssize_t n = recvfrom(me, buf, sizeof buf, 0, (sockaddr*)&from, &flen);
    benchmark::DoNotOptimize(n);
  }
  sendto(me, msg, 1, MSG_NOSIGNAL, (sockaddr*)&to, sizeof to);
  t.join();
  // Closed only after the join, since the echo thread uses its descriptor until it returns.
  close(me);
  close(echo);
}

// The lambda runs during static initialization, purely for its registrations; the stored 0 has no
// use.
[[maybe_unused]] const int registered = [] {
  nolm_bench::add("net/parse_v4", "nolm", &parse_v4_nolm);
  nolm_bench::add("net/parse_v4", "inet_pton", &parse_v4_glibc);
  nolm_bench::add("net/parse_v6", "nolm", &parse_v6_nolm);
  nolm_bench::add("net/parse_v6", "inet_pton", &parse_v6_glibc);
  nolm_bench::add("net/print_v4", "nolm", &print_v4_nolm);
  nolm_bench::add("net/print_v4", "inet_ntop", &print_v4_glibc);
  nolm_bench::add("net/print_v6", "nolm", &print_v6_nolm);
  nolm_bench::add("net/print_v6", "inet_ntop", &print_v6_glibc);
  // The fixed count replaces the library's own choice of iterations: 2 passes move 2 GiB for each
  // member.
  nolm_bench::add("net/tcp_1gib", "nolm", &tcp_nolm)->Iterations(2)->Unit(benchmark::kMillisecond);
  nolm_bench::add("net/tcp_1gib", "send/recv", &tcp_plain)
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("net/udp_pingpong", "nolm", &udp_nolm)->Iterations(100000);
  nolm_bench::add("net/udp_pingpong", "sendto/recvfrom", &udp_plain)->Iterations(100000);
  return 0;
}();

}  // namespace

NOLM_BENCH_MAIN()
