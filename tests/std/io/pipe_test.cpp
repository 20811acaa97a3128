// Anonymous pipes: both ends close-on-exec, data from the write end to the
// read end (also through duplicates of each), end of stream once every
// write end is gone.
#include "std/src/io/pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "lang/prelude.h"

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::std::io::PipeReader;
using nolm::std::io::PipeWriter;

Slice<const u8> bytes(const char* s) {
  return Slice<const u8>(reinterpret_cast<const u8*>(s), __builtin_strlen(s));
}

std::string read_some(const PipeReader& r, size_t n) {
  std::string s(n, '\0');
  size_t got = r.read(Slice<u8>(reinterpret_cast<u8*>(s.data()), n)).unwrap();
  s.resize(got);
  return s;
}

TEST(PipeTest, BothEndsAreCloseOnExec) {
  auto [reader, writer] = nolm::std::io::pipe().unwrap();
  EXPECT_NE(reader.as_raw_fd(), writer.as_raw_fd());
  for (int n : {reader.as_raw_fd(), writer.as_raw_fd()}) {
    EXPECT_NE(::fcntl(n, F_GETFD) & FD_CLOEXEC, 0) << n;
  }
  EXPECT_EQ(::fcntl(reader.as_raw_fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(::fcntl(writer.as_raw_fd(), F_GETFL) & O_ACCMODE, O_WRONLY);
}

TEST(PipeTest, CarriesDataInBothDirectionsOverTwoPipes) {
  auto [up_r, up_w] = nolm::std::io::anon_pipe().unwrap();
  auto [down_r, down_w] = nolm::std::io::anon_pipe().unwrap();
  EXPECT_EQ(up_w.write(bytes("ping")).unwrap(), 4u);
  EXPECT_EQ(read_some(up_r, 16), "ping");
  EXPECT_EQ(down_w.write(bytes("pong")).unwrap(), 4u);
  EXPECT_EQ(read_some(down_r, 16), "pong");

  char a[] = "vec", b[] = "tored";
  const iovec v[] = {{a, 3}, {b, 5}};
  EXPECT_TRUE(up_w.is_write_vectored());
  EXPECT_EQ(up_w.write_vectored(Slice<const iovec>(v, 2)).unwrap(), 8u);
  EXPECT_TRUE(up_w.flush().is_ok());
  char x[4], y[4];
  const iovec in[] = {{x, 4}, {y, 4}};
  EXPECT_EQ(up_r.read_vectored(Slice<const iovec>(in, 2)).unwrap(), 8u);
  EXPECT_EQ(std::string(x, 4) + std::string(y, 4), "vectored");
}

TEST(PipeTest, ClonesShareThePipeAndEndOfStreamNeedsEveryWriterGone) {
  auto [reader, writer] = nolm::std::io::pipe().unwrap();
  PipeReader reader2 = reader.try_clone().unwrap();
  {
    PipeWriter writer2 = writer.try_clone().unwrap();
    EXPECT_GE(writer2.as_raw_fd(), 3);
    EXPECT_NE(::fcntl(writer2.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    { PipeWriter gone = std::move(writer); }
    EXPECT_EQ(writer2.write(bytes("still open")).unwrap(), 10u);
  }
  EXPECT_EQ(read_some(reader2, 5), "still");
  EXPECT_EQ(read_some(reader, 16), " open");
  EXPECT_EQ(read_some(reader, 16), "");
}

}  // namespace
