// net: a TCP echo server on 127.0.0.1 with one thread per connection, and a
// few client threads talking to it; then a Unix-socket pair over which one
// thread hands an open file's descriptor to another.
//
// The server binds to port 0 (the system picks a free port) and accepts
// exactly as many connections as there are clients; each connection gets
// its own thread, which sends back whatever it reads until the client shuts
// its sending side. Each client connects by the text "127.0.0.1:<port>",
// sends a few lines, shuts its sending side and reads the echo to the end.
// Everything stays on the loopback interface.
//
// The descriptor passing: one thread writes a note into a fresh temporary
// file and sends the file's descriptor as an SCM_RIGHTS message over a
// UnixStream pair; the other receives a new descriptor of the same open
// file (close-on-exec) and reads the note through it.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "lang/prelude.h"
#include "std/src/net/mod.h"
#include "std/src/os/unix/net/mod.h"
#include "std/src/sys/fd/unix.h"
#include "std/src/thread/mod.h"

using nolm::Slice;
using nolm::Str;
using nolm::u8;
using nolm::usize;
using nolm::alloc::string::String;
using nolm::alloc::vec::Vec;
namespace net = nolm::std::net;
namespace thread = nolm::std::thread;
namespace unix_net = nolm::std::os::unix::net;
using nolm::std::io::IoSlice;
using nolm::std::io::IoSliceMut;
using nolm::std::sys::fd::unix::FileDesc;

static constexpr usize CLIENTS = 3;

static void echo(net::TcpStream stream) {
  u8 buf[4096];
  for (;;) {
    usize n = stream.read(Slice<u8>(buf, sizeof buf)).expect("read from a client");
    if (n == 0) return;  // the client has shut its sending side
    stream.write_all(Slice<const u8>(buf, n)).expect("echo to a client");
  }
}

static void pass_descriptor() {
  auto ends = unix_net::UnixStream::pair().expect("socketpair");
  unix_net::UnixStream sender = std::move(ends.first);
  unix_net::UnixStream receiver = std::move(ends.second);

  auto giver = thread::spawn([sender = std::move(sender)]() mutable {
    char name[] = "/tmp/nolm-net-example-XXXXXX";
    int fd = ::mkostemp(name, O_CLOEXEC);
    NOLM_ASSERT(fd >= 0, "mkostemp failed");
    ::unlink(name);  // the open descriptor keeps the file alive
    FileDesc file = FileDesc::from_raw_fd(fd);
    Str note = "a note written before the descriptor was passed";
    file.write_all(Slice<const u8>(note.bytes(), note.len)).expect("write the note");
    NOLM_ASSERT(::lseek(fd, 0, SEEK_SET) == 0, "lseek failed");

    alignas(8) u8 control[64];
    unix_net::SocketAncillary ancillary(Slice<u8>(control, sizeof control));
    NOLM_ASSERT(ancillary.add_fds(Slice<const int>(&fd, 1)), "no room for one descriptor");
    Str tag = "file";
    IoSlice data(Slice<const u8>(tag.bytes(), tag.len));
    sender.send_vectored_with_ancillary(Slice<const IoSlice>(&data, 1), ancillary)
        .expect("send the descriptor");
    NOLM_PRINTLN("sent descriptor {} over the Unix socket pair", fd);
    return nolm::Unit{};  // `file` closes the sender's copy here
  });

  auto taker = thread::spawn([receiver = std::move(receiver)]() mutable {
    alignas(8) u8 control[64];
    unix_net::SocketAncillary ancillary(Slice<u8>(control, sizeof control));
    u8 tag[16];
    IoSliceMut into(Slice<u8>(tag, sizeof tag));
    receiver.recv_vectored_with_ancillary(Slice<IoSliceMut>(&into, 1), ancillary)
        .expect("receive the descriptor");
    Vec<FileDesc> received;
    auto messages = ancillary.messages();
    for (auto m = messages.next(); m.is_some(); m = messages.next()) {
      if (m->is_err()) continue;
      auto rights = m->value().as_scm_rights();
      if (rights.is_none()) continue;
      for (auto fd = rights->next(); fd.is_some(); fd = rights->next())
        received.push(FileDesc::from_raw_fd(*fd));
    }
    NOLM_ASSERT_EQ(received.len(), usize(1));
    Vec<u8> text;
    received[0].read_to_end(text).expect("read through the received descriptor");
    NOLM_PRINTLN("received descriptor {}, which reads: {}", received[0].as_raw_fd(),
                 String::from_utf8(std::move(text)).expect("the note is text"));
    return nolm::Unit{};
  });

  std::move(giver).join().unwrap();
  std::move(taker).join().unwrap();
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

  pass_descriptor();
}

NOLM_MAIN(run)
