// Ancillary data: the control-message layout (checked against the C
// library's CMSG macros), buffers too small to take a message, passing
// descriptors and credentials between sockets, truncation, unknown
// messages, and message lengths that disagree with the buffer.
#include "std/src/os/unix/net/ancillary.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "std/os/unix/net/unix_test_support.h"
#include "std/src/os/unix/net/datagram.h"
#include "std/src/os/unix/net/stream.h"

namespace {

using namespace nolm_test::unix_net;
using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::std::io::IoSlice;
using nolm::std::io::IoSliceMut;
using nolm::std::os::unix::net::AncillaryData;
using nolm::std::os::unix::net::AncillaryError;
using nolm::std::os::unix::net::SocketAncillary;
using nolm::std::os::unix::net::UCred;
using nolm::std::os::unix::net::UnixDatagram;
using nolm::std::os::unix::net::UnixStream;

// What a walk over the messages saw, in order.
struct Seen {
  std::vector<std::string> kinds;  // "rights", "creds", "unknown L/T"
  std::vector<int> fds;
  std::vector<UCred> creds;
};
Seen walk(const SocketAncillary& anc) {
  Seen s;
  auto msgs = anc.messages();
  for (auto m = msgs.next(); m.is_some(); m = msgs.next()) {
    if (m->is_err()) {
      const AncillaryError& e = m->error();
      s.kinds.push_back("unknown " + std::to_string(e.cmsg_level) + "/" +
                        std::to_string(e.cmsg_type));
      continue;
    }
    const AncillaryData& d = m->value();
    if (auto r = d.as_scm_rights(); r.is_some()) {
      s.kinds.push_back("rights");
      for (auto fd = r->next(); fd.is_some(); fd = r->next()) s.fds.push_back(*fd);
    } else if (auto c = d.as_scm_credentials(); c.is_some()) {
      s.kinds.push_back("creds");
      for (auto cr = c->next(); cr.is_some(); cr = c->next()) s.creds.push_back(*cr);
    }
  }
  return s;
}

// The C library's own walk over the same bytes.
std::vector<std::pair<int, usize>> cmsg_walk(u8* buf, usize len) {
  msghdr msg{};
  msg.msg_control = buf;
  msg.msg_controllen = len;
  std::vector<std::pair<int, usize>> out;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    out.emplace_back(c->cmsg_type, c->cmsg_len);
  return out;
}

TEST(UnixAncillary, MessagesTakeTheKernelLayout) {
  alignas(cmsghdr) u8 buf[128];
  SocketAncillary anc(Slice<u8>(buf, sizeof buf));
  EXPECT_TRUE(anc.is_empty());
  int fds[3] = {0, 1, 2};
  ASSERT_TRUE(anc.add_fds(Slice<const int>(fds, 3)));
  EXPECT_EQ(anc.len(), 32u);
  EXPECT_EQ(anc.len(), CMSG_SPACE(3 * sizeof(int)));
  UCred me{getpid(), getuid(), getgid()};
  ASSERT_TRUE(anc.add_creds(Slice<const UCred>(&me, 1)));
  EXPECT_EQ(anc.len(), 32u + CMSG_SPACE(sizeof(ucred)));

  auto libc = cmsg_walk(buf, anc.len());
  ASSERT_EQ(libc.size(), 2u);
  EXPECT_EQ(libc[0], std::make_pair(int(SCM_RIGHTS), usize(CMSG_LEN(12))));
  EXPECT_EQ(libc[1], std::make_pair(int(SCM_CREDENTIALS), usize(CMSG_LEN(sizeof(ucred)))));
  msghdr msg{};
  msg.msg_control = buf;
  msg.msg_controllen = anc.len();
  EXPECT_EQ(std::memcmp(CMSG_DATA(CMSG_FIRSTHDR(&msg)), fds, sizeof fds), 0);

  Seen s = walk(anc);
  EXPECT_EQ(s.kinds, (std::vector<std::string>{"rights", "creds"}));
  EXPECT_EQ(s.fds, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(s.creds.size(), 1u);
  EXPECT_EQ(s.creds[0], me);

  anc.clear();
  EXPECT_TRUE(anc.is_empty());
  EXPECT_TRUE(walk(anc).kinds.empty());
}

TEST(UnixAncillary, BufferTooSmallRefusesAndStaysEmpty) {
  u8 buf[64];
  std::memset(buf, 0xAB, sizeof buf);
  int fds[3] = {0, 1, 2};
  SocketAncillary small(Slice<u8>(buf, 31));
  EXPECT_FALSE(small.add_fds(Slice<const int>(fds, 3)));
  EXPECT_TRUE(small.is_empty());
  EXPECT_EQ(small.capacity(), 31u);
  for (u8 b : buf) ASSERT_EQ(b, 0xAB);  // not a byte written

  SocketAncillary exact(Slice<u8>(buf, 32));
  EXPECT_TRUE(exact.add_fds(Slice<const int>(fds, 3)));
  EXPECT_FALSE(exact.add_fds(Slice<const int>(fds, 1)));
  EXPECT_EQ(exact.len(), 32u);
  EXPECT_EQ(buf[32], 0xAB);

  // A count whose byte size does not fit 32 bits is refused without
  // touching the (too short) data.
  SocketAncillary big(Slice<u8>(buf, sizeof buf));
  EXPECT_FALSE(big.add_creds(Slice<const UCred>(reinterpret_cast<const UCred*>(buf), 357913942)));
  EXPECT_FALSE(big.add_fds(Slice<const int>(fds, usize(1) << 30)));
  EXPECT_TRUE(big.is_empty());
}

// Three descriptors and this process's credentials go from one end of a
// pair to the other; what arrives are new close-on-exec descriptors of the
// same open files.
TEST(UnixAncillary, PassesThreeDescriptorsAndCredentials) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  int files[3];
  for (int i = 0; i < 3; ++i) {
    files[i] = open(dir.join("f" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(files[i], 0);
  }
  auto [tx, rx] = UnixStream::pair().unwrap();
  rx.set_passcred(true).unwrap();

  alignas(cmsghdr) u8 out_buf[128];
  SocketAncillary out(Slice<u8>(out_buf, sizeof out_buf));
  ASSERT_TRUE(out.add_fds(Slice<const int>(files, 3)));
  UCred me{getpid(), getuid(), getgid()};
  ASSERT_TRUE(out.add_creds(Slice<const UCred>(&me, 1)));
  std::string text = "fds";
  IoSlice payload(bytes(text));
  EXPECT_EQ(tx.send_vectored_with_ancillary(Slice<const IoSlice>(&payload, 1), out).unwrap(), 3u);

  alignas(cmsghdr) u8 in_buf[128];
  SocketAncillary in(Slice<u8>(in_buf, sizeof in_buf));
  std::string data(8, '\0');
  IoSliceMut into(mut_bytes(data));
  int before = open_fd_count();
  EXPECT_EQ(rx.recv_vectored_with_ancillary(Slice<IoSliceMut>(&into, 1), in).unwrap(), 3u);
  EXPECT_EQ(data.substr(0, 3), "fds");
  EXPECT_FALSE(in.truncated());
  EXPECT_EQ(open_fd_count(), before + 3);

  Seen s = walk(in);
  ASSERT_EQ(s.fds.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(s.fds[i], files[i]);
    EXPECT_TRUE(cloexec(s.fds[i]));
    struct stat a, b;
    ASSERT_EQ(fstat(files[i], &a), 0);
    ASSERT_EQ(fstat(s.fds[i], &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_dev, b.st_dev);
  }
  ASSERT_EQ(s.creds.size(), 1u);
  EXPECT_EQ(s.creds[0], me);
  for (int fd : s.fds) close(fd);
  for (int fd : files) close(fd);
}

TEST(UnixAncillary, TruncationOfControlDataAndOfTheDatagram) {
  auto [tx, rx] = UnixDatagram::pair().unwrap();
  int fds[3] = {0, 1, 2};
  alignas(cmsghdr) u8 out_buf[64];
  SocketAncillary out(Slice<u8>(out_buf, sizeof out_buf));
  ASSERT_TRUE(out.add_fds(Slice<const int>(fds, 3)));
  std::string text = "0123456789";
  IoSlice payload(bytes(text));
  tx.send_vectored_with_ancillary(Slice<const IoSlice>(&payload, 1), out).unwrap();

  // Room for the header and one descriptor only; four bytes of data.
  alignas(cmsghdr) u8 in_buf[20];
  SocketAncillary in(Slice<u8>(in_buf, sizeof in_buf));
  std::string data(4, '\0');
  IoSliceMut into(mut_bytes(data));
  int before = open_fd_count();
  auto r = rx.recv_vectored_with_ancillary_from(Slice<IoSliceMut>(&into, 1), in).unwrap();
  EXPECT_EQ(r.count, 4u);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(data, "0123");
  EXPECT_TRUE(r.addr.is_unnamed());
  EXPECT_TRUE(in.truncated());
  Seen s = walk(in);
  ASSERT_EQ(s.fds.size(), 1u);
  EXPECT_TRUE(cloexec(s.fds[0]));
  // The descriptors that did not fit were closed by the kernel.
  EXPECT_EQ(open_fd_count(), before + 1);
  close(s.fds[0]);

  // A zero-capacity buffer receives no control data at all.
  tx.send_vectored_with_ancillary(Slice<const IoSlice>(&payload, 1), out).unwrap();
  SocketAncillary none(Slice<u8>(in_buf, 0));
  before = open_fd_count();
  auto p = rx.recv_vectored_with_ancillary(Slice<IoSliceMut>(&into, 1), none).unwrap();
  EXPECT_EQ(p.first, 4u);
  EXPECT_TRUE(p.second);
  EXPECT_TRUE(none.truncated());
  EXPECT_TRUE(none.is_empty());
  EXPECT_EQ(open_fd_count(), before);
}

// The kernel adds a timestamp message (SOL_SOCKET, SO_TIMESTAMP) of its own
// before the descriptors: it is unknown here, and the walk goes on to the
// descriptors after it.
TEST(UnixAncillary, UnknownMessageIsReportedAndTheWalkContinues) {
  auto [tx, rx] = UnixDatagram::pair().unwrap();
  int on = 1;
  ASSERT_EQ(setsockopt(rx.as_raw_fd(), SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on), 0);
  int fds[2] = {0, 2};
  alignas(cmsghdr) u8 out_buf[64];
  SocketAncillary out(Slice<u8>(out_buf, sizeof out_buf));
  ASSERT_TRUE(out.add_fds(Slice<const int>(fds, 2)));
  std::string text = "t";
  IoSlice payload(bytes(text));
  tx.send_vectored_with_ancillary(Slice<const IoSlice>(&payload, 1), out).unwrap();

  alignas(cmsghdr) u8 in_buf[128];
  SocketAncillary in(Slice<u8>(in_buf, sizeof in_buf));
  std::string data(4, '\0');
  IoSliceMut into(mut_bytes(data));
  rx.recv_vectored_with_ancillary(Slice<IoSliceMut>(&into, 1), in).unwrap();
  Seen s = walk(in);
  std::string timestamp =
      "unknown " + std::to_string(SOL_SOCKET) + "/" + std::to_string(SO_TIMESTAMP);
  ASSERT_EQ(s.kinds, (std::vector<std::string>{timestamp, "rights"}));
  ASSERT_EQ(s.fds.size(), 2u);

  // The same walk with the first message relabelled as another level.
  cmsghdr first;
  std::memcpy(&first, in_buf, sizeof first);
  first.cmsg_level = IPPROTO_IP;
  first.cmsg_type = 7;
  std::memcpy(in_buf, &first, sizeof first);
  EXPECT_EQ(walk(in).kinds, (std::vector<std::string>{"unknown 0/7", "rights"}));
  auto msgs = in.messages();
  auto m = msgs.next();
  ASSERT_TRUE(m.is_some() && m->is_err());
  EXPECT_EQ(m->error(), AncillaryError::Unknown(IPPROTO_IP, 7));
  EXPECT_EQ(debug(m->error()), "Unknown { cmsg_level: 0, cmsg_type: 7 }");
  for (int fd : s.fds) close(fd);
}

// Lengths in the buffer that disagree with the used length (the caller
// owns the bytes and may have changed them) are never followed outside it.
TEST(UnixAncillary, MessageLengthsPastTheUsedLengthAreNotFollowed) {
  alignas(cmsghdr) u8 buf[96];
  std::memset(buf, 0xCD, sizeof buf);
  int fds[3] = {0, 1, 2};
  SocketAncillary anc(Slice<u8>(buf, 64));
  ASSERT_TRUE(anc.add_fds(Slice<const int>(fds, 3)));
  auto set_len = [&](u8* at, nolm::u64 len) { std::memcpy(at, &len, sizeof len); };

  // The only header claims more than the used length holds.
  set_len(buf, 4096);
  EXPECT_TRUE(walk(anc).kinds.empty());

  // A first header 8 bytes longer than its message puts the walk's last
  // header at 40; a 28-byte message there would end at 68, past the
  // 64-byte buffer. It is refused and nothing past the buffer is written.
  set_len(buf, 40);
  EXPECT_FALSE(anc.add_fds(Slice<const int>(fds, 3)));
  EXPECT_EQ(anc.len(), 32u);
  for (usize i = 64; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xCD) << i;
}

}  // namespace
