// net: a TCP echo server on 127.0.0.1 with one thread per connection, and a
// few client threads talking to it.
//
// The server binds to port 0 (the system picks a free port) and accepts
// exactly as many connections as there are clients; each connection gets
// its own thread, which sends back whatever it reads until the client shuts
// its sending side. Each client connects by the text "127.0.0.1:<port>",
// sends a few lines, shuts its sending side and reads the echo to the end.
// Everything stays on the loopback interface.
#include "lang/prelude.h"
#include "std/src/net/mod.h"
#include "std/src/thread/mod.h"

using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::alloc::string::String;
using nolm::alloc::vec::Vec;
namespace net = nolm::std::net;
namespace thread = nolm::std::thread;

static constexpr usize CLIENTS = 3;

static void echo(net::TcpStream stream) {
  u8 buf[4096];
  for (;;) {
    usize n = stream.read(Slice<u8>(buf, sizeof buf)).expect("read from a client");
    if (n == 0) return;  // the client has shut its sending side
    stream.write_all(Slice<const u8>(buf, n)).expect("echo to a client");
  }
}

static void run() {
  net::TcpListener listener =
      net::TcpListener::bind(net::SocketAddr(net::SocketAddrV4(net::Ipv4Addr::LOCALHOST, 0)))
          .expect("bind 127.0.0.1");
  net::SocketAddr addr = listener.local_addr().unwrap();
  NOLM_PRINTLN("echo server listening on {}", addr);

  auto server = thread::spawn([&listener] {
    Vec<thread::JoinHandle<nolm::Unit>> handlers;
    for (usize i = 0; i < CLIENTS; ++i) {
      auto accepted = listener.accept().expect("accept");
      handlers.push(thread::spawn([stream = std::move(accepted.first)]() mutable {
        echo(std::move(stream));
        return nolm::Unit{};
      }));
    }
    for (auto& h : handlers) std::move(h).join().unwrap();
    return nolm::Unit{};
  });

  String where = NOLM_FORMAT("{}", addr);
  Vec<thread::JoinHandle<String>> clients;
  for (usize id = 0; id < CLIENTS; ++id) {
    clients.push(thread::spawn([&where, id] {
      net::TcpStream stream = net::TcpStream::connect(where.as_str()).expect("connect");
      for (usize line = 0; line < 3; ++line) {
        String text = NOLM_FORMAT("client {} line {}\n", id, line);
        stream.write_all(Slice<const u8>(text.as_bytes().ptr, text.len())).expect("send");
      }
      stream.shutdown(net::Shutdown::Write).expect("shutdown");
      Vec<u8> echoed;
      stream.read_to_end(echoed).expect("read the echo");
      return String::from_utf8(std::move(echoed)).expect("the echo is text");
    }));
  }
  for (usize id = 0; id < CLIENTS; ++id) {
    String echoed = std::move(clients[id]).join().unwrap();
    NOLM_PRINT("client {} got back:\n{}", id, echoed);
  }
  std::move(server).join().unwrap();
  NOLM_PRINTLN("all {} connections closed", CLIENTS);
}

NOLM_MAIN(run)
