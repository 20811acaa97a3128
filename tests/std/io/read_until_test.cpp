// Reading from a buffered reader up to a delimiter, by lines, and the
// lines iterator.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_streams.h"
#include "std/src/io/cursor.h"
#include "std/src/io/traits.h"

namespace {

using nolm::Slice;
using nolm::Some;
using nolm::u8;
using nolm::usize;
using nolm::Vec;
using nolm::alloc::string::String;
using nolm_test::bytes;
using nolm_test::ChunkedBufReader;
using nolm_test::text;
namespace io = nolm::std::io;

TEST(ReadUntil, StopsAfterTheDelimiterAcrossChunksOfEverySize) {
  // Chunk sizes below and above the 16 bytes where the search changes
  // method; the delimiter sits at several places.
  const std::string data = "first line;second, a longer one with the delimiter far in;tail";
  for (usize chunk : {1, 3, 15, 16, 17, 64, 1000}) {
    ChunkedBufReader r(data, chunk);
    Vec<u8> v;
    EXPECT_EQ(r.read_until(';', v).unwrap(), 11u) << chunk;
    EXPECT_EQ(text(v), "first line;") << chunk;
    EXPECT_EQ(r.read_until(';', v).unwrap(), 47u) << chunk;
    EXPECT_EQ(text(v), data.substr(0, 58)) << chunk;
    // No delimiter before end of stream: everything left.
    EXPECT_EQ(r.read_until(';', v).unwrap(), 4u) << chunk;
    EXPECT_EQ(text(v), data) << chunk;
    EXPECT_EQ(r.read_until(';', v).unwrap(), 0u) << chunk;
  }
}

TEST(ReadUntil, RetriesInterruptsAndPassesOtherErrors) {
  ChunkedBufReader r("ab\ncd", 64, {EINTR, EINTR});
  Vec<u8> v;
  EXPECT_EQ(r.read_until('\n', v).unwrap(), 3u);
  EXPECT_EQ(r.fills, 3u);
  EXPECT_EQ(text(v), "ab\n");

  // Bytes appended before the failure stay.
  ChunkedBufReader failing("abcdef", 2);
  failing.fail_at = 4;
  failing.fail_errno = EIO;
  Vec<u8> w;
  EXPECT_EQ(failing.read_until('x', w).unwrap_err().raw_os_error(), Some(EIO));
  EXPECT_EQ(text(w), "abcd");
}

TEST(ReadLine, KeepsTheLineFeedAndHandlesEndOfStream) {
  io::Cursor<Slice<const u8>> c(bytes("one\ntwo\r\nlast"));
  String text = String::from(nolm::Str(">"));
  EXPECT_EQ(c.read_line(text).unwrap(), 4u);
  EXPECT_EQ(nolm_test::text(text), ">one\n");
  EXPECT_EQ(c.read_line(text).unwrap(), 5u);
  EXPECT_EQ(nolm_test::text(text), ">one\ntwo\r\n");
  // A final line without a line feed comes back without one.
  EXPECT_EQ(c.read_line(text).unwrap(), 4u);
  EXPECT_EQ(nolm_test::text(text), ">one\ntwo\r\nlast");
  // End of stream: 0 and the text unchanged.
  EXPECT_EQ(c.read_line(text).unwrap(), 0u);
  EXPECT_EQ(nolm_test::text(text), ">one\ntwo\r\nlast");
}

TEST(ReadLine, InvalidUtf8LeavesTheTextUnchangedButConsumesTheLine) {
  ChunkedBufReader r("ok\n\xff\xfe\nafter\n", 4);
  String text;
  EXPECT_EQ(r.read_line(text).unwrap(), 3u);
  auto bad = r.read_line(text);
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(bad.error().kind(), io::ErrorKind::InvalidData);
  EXPECT_EQ(nolm_test::display(bad.error()), "stream did not contain valid UTF-8");
  EXPECT_EQ(nolm_test::text(text), "ok\n");
  EXPECT_EQ(r.read_line(text).unwrap(), 6u);
  EXPECT_EQ(nolm_test::text(text), "ok\nafter\n");
}

TEST(Lines, StripsLineEndingsAndEndsAtEndOfStream) {
  ChunkedBufReader r("alpha\nbeta\r\n\ngamma\rx\ndelta", 3);
  std::vector<std::string> seen;
  auto lines = r.lines();
  for (;;) {
    auto next = lines.next();
    if (next.is_none()) break;
    seen.push_back(text(std::move(*next).unwrap()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"alpha", "beta", "", "gamma\rx", "delta"}));
  // The borrowed reader is at its end.
  EXPECT_EQ(r.pos, r.data.size());
}

TEST(Lines, ReportErrorsAndOwnAMovedReader) {
  auto lines = ChunkedBufReader("a\n\xff\nb", 8).lines();
  EXPECT_EQ(text((*lines.next()).unwrap()), "a");
  auto bad = lines.next();
  ASSERT_TRUE(bad.is_some());
  EXPECT_TRUE(bad->is_err());
  EXPECT_EQ(text((*lines.next()).unwrap()), "b");
  EXPECT_TRUE(lines.next().is_none());
}

}  // namespace
