// Anonymous pipes: both ends close-on-exec, data from the write end to the
// read end (also through duplicates of each), end of stream once every
// write end is gone.
#include "std/src/io/pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lang/prelude.h"

namespace {

using nolm::Slice;
using nolm::Str;
using nolm::u8;
using nolm::std::io::IoSlice;
using nolm::std::io::IoSliceMut;
using nolm::std::io::PipeReader;
using nolm::std::io::PipeWriter;

// The length comes from strlen, so the text must not contain a zero byte; the slice points into s
// and does not own it.
Slice<const u8> bytes(const char* s) {
  return Slice<const u8>(reinterpret_cast<const u8*>(s), __builtin_strlen(s));
}

// Makes a single read call and cuts the string to the count returned, so the result may be shorter
// than n. With n above zero, an empty string means end of stream; on an empty pipe with a writer
// still open the call would block.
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
  // The access mode is a field rather than a single flag, and O_RDONLY is zero on Linux, so it has
  // to be masked out and compared.
  EXPECT_EQ(::fcntl(reader.as_raw_fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(::fcntl(writer.as_raw_fd(), F_GETFL) & O_ACCMODE, O_WRONLY);
}

TEST(PipeTest, CarriesDataInBothDirectionsOverTwoPipes) {
  auto [up_r, up_w] = nolm::std::io::anon_pipe().unwrap();
  auto [down_r, down_w] = nolm::std::io::anon_pipe().unwrap();
  EXPECT_EQ(up_w.write(bytes("ping")).unwrap(), 4u);
  // Asks for 16 bytes and gets 4: a pipe read returns what is there without waiting to fill the
  // buffer.
  EXPECT_EQ(read_some(up_r, 16), "ping");
  EXPECT_EQ(down_w.write(bytes("pong")).unwrap(), 4u);
  EXPECT_EQ(read_some(down_r, 16), "pong");

  // Written as 3 + 5 bytes and read back as 4 + 4, so the buffers receive "vect" and "ored": the
  // pipe keeps no span boundaries.
  const IoSlice v[] = {IoSlice(bytes("vec")), IoSlice(bytes("tored"))};
  EXPECT_TRUE(up_w.is_write_vectored());
  EXPECT_EQ(up_w.write_vectored(Slice<const IoSlice>(v, 2)).unwrap(), 8u);
  EXPECT_TRUE(up_w.flush().is_ok());
  char x[4], y[4];
  IoSliceMut in[] = {IoSliceMut(Slice<u8>(reinterpret_cast<u8*>(x), 4)),
                     IoSliceMut(Slice<u8>(reinterpret_cast<u8*>(y), 4))};
  EXPECT_EQ(up_r.read_vectored(Slice<IoSliceMut>(in, 2)).unwrap(), 8u);
  EXPECT_EQ(std::string(x, 4) + std::string(y, 4), "vectored");
}

TEST(PipeTest, ClonesShareThePipeAndEndOfStreamNeedsEveryWriterGone) {
  auto [reader, writer] = nolm::std::io::pipe().unwrap();
  PipeReader reader2 = reader.try_clone().unwrap();
  {
    PipeWriter writer2 = writer.try_clone().unwrap();
    // Numbers 0 to 2 belong to the standard streams, and a duplicate placed there would be taken
    // for one of them.
    EXPECT_GE(writer2.as_raw_fd(), 3);
    // Checked again on the duplicate because a plain dup does not carry the close-on-exec flag
    // over.
    EXPECT_NE(::fcntl(writer2.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    { PipeWriter gone = std::move(writer); }
    // The original write end has just been closed by the inner scope, so this write succeeds
    // through the duplicate alone.
    EXPECT_EQ(writer2.write(bytes("still open")).unwrap(), 10u);
  }
  // Both read ends drain one queue: this one takes the first 5 of the 10 bytes and the other gets
  // the remaining 5.
  EXPECT_EQ(read_some(reader2, 5), "still");
  EXPECT_EQ(read_some(reader, 16), " open");
  // Returns at once only because writer2 was closed at the end of its scope; with a write end
  // still open this read would hang.
  EXPECT_EQ(read_some(reader, 16), "");
}

TEST(PipeTest, ReadToEndCollectsALargeStreamFromAnotherThread) {
  auto [reader, writer] = nolm::std::io::pipe().unwrap();
  // Larger than the usual 64 KiB pipe buffer on Linux, so the producer has to block until the
  // reader drains it, and one thread could not do both.
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  // The write end moves into the thread's closure and is closed when the thread finishes. If it
  // stayed in the test body, read_to_end would never see end of stream.
  std::thread producer([&data, w = std::move(writer)]() mutable {
    // Pieces of mixed sizes, the last one through the vectored whole write.
    const nolm::u8* p = reinterpret_cast<const nolm::u8*>(data.data());
    EXPECT_TRUE(w.write_all(Slice<const u8>(p, 100000)).is_ok());
    EXPECT_TRUE(w.write_fmt(NOLM_FORMAT_ARGS("{}", Str(data.data() + 100000, 50000))).is_ok());
    // The uneven split, 1 + 149999 bytes, means a partial write will normally stop inside the
    // second span and has to resume from there.
    IoSlice rest[] = {IoSlice(Slice<const u8>(p + 150000, 1)),
                      IoSlice(Slice<const u8>(p + 150001, 149999))};
    EXPECT_TRUE(w.write_all_vectored(Slice<IoSlice>(rest, 2)).is_ok());
  });
  // The byte already in the vector must stay in front and is not counted: 300000 is returned while
  // the vector holds 300001.
  nolm::Vec<u8> got = nolm::Vec<u8>::from(Str(">"));
  // Has to come before the join: the producer cannot finish while the pipe is full and nobody
  // reads.
  EXPECT_EQ(reader.read_to_end(got).unwrap(), data.size());
  producer.join();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.len()), ">" + data);
}

TEST(PipeTest, ExactReadsAndTextReadsThroughTheDescriptor) {
  auto [reader, writer] = nolm::std::io::pipe().unwrap();
  EXPECT_TRUE(writer.write_str_all("head:caf\xc3\xa9").is_ok());
  { PipeWriter gone = std::move(writer); }
  std::string head(5, '.');
  EXPECT_TRUE(reader.read_exact(Slice<u8>(reinterpret_cast<u8*>(head.data()), 5)).is_ok());
  EXPECT_EQ(head, "head:");
  nolm::alloc::string::String text;
  // Takes what read_exact left, up to end of stream, so the writer had to be closed first. The
  // count is in bytes: four characters, the last one two bytes long, make 5.
  EXPECT_EQ(reader.read_to_string(text).unwrap(), 5u);
  EXPECT_EQ(std::string(text.as_str().data(), text.as_str().size()), "caf\xc3\xa9");
  auto eof = reader.read_exact(Slice<u8>(reinterpret_cast<u8*>(head.data()), 1));
  EXPECT_EQ(std::move(eof).unwrap_err().kind(), nolm::std::io::ErrorKind::UnexpectedEof);
}

}  // namespace
