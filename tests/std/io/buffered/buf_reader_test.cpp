// BufReader and its Buffer: refilling with one inner read, the bypass for
// large destinations, consume, exact reads from the buffer, read_to_end
// moving the buffered bytes first, lines across refills, read errors.
#include "std/src/io/buffered/buf_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "lang/prelude.h"
#include "std/io/buffered/mock_streams.h"

namespace {

using namespace buffered_test;
using Requests = std::vector<usize>;
using io::BufReader;
using nolm::alloc::string::String;
using nolm::alloc::vec::Vec;

std::string read_string(BufReader<ScriptedReader>& r, usize n) {
  std::string s(n, '\0');
  usize got = r.read(Slice<u8>(reinterpret_cast<u8*>(s.data()), n)).unwrap();
  s.resize(got);
  return s;
}

TEST(BufReaderTest, DefaultCapacityIsTheDefaultBufferSize) {
  Requests requests;
  BufReader<ScriptedReader> r(ScriptedReader("", requests));
  EXPECT_EQ(r.capacity(), 8192u);
}

TEST(BufReaderTest, SmallReadsAreServedFromOneFill) {
  Requests requests;
  BufReader<ScriptedReader> r(8, ScriptedReader("abcdefghijk", requests));
  EXPECT_EQ(read_string(r, 1), "a");
  EXPECT_EQ(requests, (Requests{8}));
  EXPECT_EQ(text(r.buffer()), "bcdefgh");
  EXPECT_EQ(read_string(r, 3), "bcd");
  EXPECT_EQ(read_string(r, 100), "efgh");  // only what is buffered, no second read
  EXPECT_EQ(requests, (Requests{8}));
  EXPECT_EQ(read_string(r, 100), "ijk");  // empty buffer, large destination: direct
  EXPECT_EQ(requests, (Requests{8, 100}));
  EXPECT_EQ(read_string(r, 2), "");
  EXPECT_EQ(requests, (Requests{8, 100, 8}));
}

TEST(BufReaderTest, ReadIntoADestinationOfAtLeastTheCapacityIsOneDirectRead) {
  Requests requests;
  BufReader<ScriptedReader> r(8, ScriptedReader("0123456789", requests));
  EXPECT_EQ(read_string(r, 8), "01234567");
  EXPECT_EQ(requests, (Requests{8}));
  EXPECT_EQ(r.raw_buffer().filled(), 0u);  // nothing went through the buffer
  EXPECT_EQ(r.raw_buffer().initialized(), 0u);

  // The same through a cursor.
  u8 dst[16];
  io::BorrowedCursor cursor = io::BorrowedCursor::over(dst, sizeof dst);
  ASSERT_TRUE(r.read_buf(cursor).is_ok());
  EXPECT_EQ(text(Slice<const u8>(dst, cursor.filled)), "89");
  EXPECT_EQ(requests, (Requests{8, 16}));
}

TEST(BufReaderTest, ReadBufCopiesFromTheBufferIntoTheUnfilledPart) {
  Requests requests;
  BufReader<ScriptedReader> r(8, ScriptedReader("0123456789", requests));
  u8 dst[6];
  io::BorrowedCursor cursor = io::BorrowedCursor::over(dst, sizeof dst);
  ASSERT_TRUE(r.read_buf(cursor).is_ok());
  EXPECT_EQ(cursor.filled, 6u);
  EXPECT_EQ(cursor.init, 6u);
  EXPECT_EQ(text(Slice<const u8>(dst, 6)), "012345");
  EXPECT_EQ(text(r.buffer()), "67");
  EXPECT_EQ(requests, (Requests{8}));
}

TEST(BufReaderTest, ConsumeBeyondTheBufferedBytesStopsAtTheirEnd) {
  Requests requests;
  BufReader<ScriptedReader> r(16, ScriptedReader("0123456789", requests));
  EXPECT_EQ(text(r.fill_buf().unwrap()), "0123456789");
  r.consume(4);
  EXPECT_EQ(text(r.buffer()), "456789");
  r.consume(1000);
  EXPECT_EQ(r.raw_buffer().pos(), r.raw_buffer().filled());
  EXPECT_EQ(r.raw_buffer().filled(), 10u);
  r.consume(~usize(0));  // no overflow past the end either
  EXPECT_EQ(r.raw_buffer().pos(), 10u);
  // The next fill reads again (and finds the end of the stream).
  EXPECT_EQ(r.fill_buf().unwrap().len, 0u);
  EXPECT_EQ(requests, (Requests{16, 16}));
}

TEST(BufReaderTest, ReadExactIsServedFromTheBufferWhenEnoughIsBuffered) {
  Requests requests;
  BufReader<ScriptedReader> r(16, ScriptedReader("abcdefghijklmnopqrstuvwx", requests));
  EXPECT_EQ(read_string(r, 1), "a");
  std::string dst(10, '\0');
  Slice<u8> ten(reinterpret_cast<u8*>(dst.data()), 10);
  ASSERT_TRUE(r.read_exact(ten).is_ok());
  EXPECT_EQ(dst, "bcdefghijk");
  EXPECT_EQ(requests, (Requests{16}));
  // Only 5 buffered: the loop takes them, then refills.
  ASSERT_TRUE(r.read_exact(ten).is_ok());
  EXPECT_EQ(dst, "lmnopqrstu");
  EXPECT_EQ(requests, (Requests{16, 16}));
  // 3 left: end of stream inside the exact read.
  io::Result<Unit> e = r.read_exact(ten);
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(e.error().kind(), io::ErrorKind::UnexpectedEof);
  EXPECT_EQ(dst.substr(0, 3), "vwx");
}

TEST(BufReaderTest, ReadToEndMovesTheBufferedBytesFirst) {
  Requests requests;
  BufReader<ScriptedReader> r(4, ScriptedReader("hello world", requests, 3));
  EXPECT_EQ(read_string(r, 2), "he");
  EXPECT_EQ(text(r.buffer()), "l");
  Vec<u8> out = Vec<u8>::from(nolm::Str("> "));
  EXPECT_EQ(r.read_to_end(out).unwrap(), 9u);
  EXPECT_EQ(text(out.as_slice()), "> llo world");
  EXPECT_TRUE(r.buffer().is_empty());
}

TEST(BufReaderTest, ReadToEndGrowsTheVectorForTheBufferedBytes) {
  struct Case {
    usize vec_cap, vec_len;
    usize end_cap;
  };
  // Three bytes buffered, the inner reader at its end: the vector grows to
  // the larger of twice its capacity and the needed length, at least 8
  // (the final probe read adds nothing).
  const Case cases[] = {
      {0, 0, 8},     // at least 8
      {10, 10, 20},  // twice the capacity
      {10, 9, 20},   // lacks room for 2 of the 3
      {10, 7, 10},   // room enough: no growth
  };
  for (const Case& c : cases) {
    Requests requests;
    BufReader<ScriptedReader> r(8, ScriptedReader("abcd", requests));
    EXPECT_EQ(read_string(r, 1), "a");
    Vec<u8> out = Vec<u8>::with_capacity(c.vec_cap);
    for (usize i = 0; i < c.vec_len; ++i) out.push(u8('.'));
    EXPECT_EQ(r.read_to_end(out).unwrap(), 3u) << c.vec_cap << "/" << c.vec_len;
    EXPECT_EQ(out.capacity(), c.end_cap) << c.vec_cap << "/" << c.vec_len;
    EXPECT_EQ(text(out.as_slice()), std::string(c.vec_len, '.') + "bcd");
  }
}

TEST(BufReaderTest, ReadToEndGrowthFailureKeepsTheBufferedBytes) {
  // A vector claiming a capacity whose doubling overflows, already full:
  // the buffered bytes cannot move. Its bytes are never touched.
  Requests requests;
  BufReader<ScriptedReader> r(8, ScriptedReader("abcd", requests));
  EXPECT_EQ(read_string(r, 1), "a");
  u8* block = static_cast<u8*>(::malloc(64));
  const usize huge = usize(1) << 62;
  Vec<u8> v = Vec<u8>::from_raw_parts(block, huge, huge);
  io::Result<usize> result = r.read_to_end(v);
  usize len = 0, cap = 0;
  ::free(v.into_raw_parts(&len, &cap));
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind(), io::ErrorKind::OutOfMemory);
  EXPECT_EQ(len, huge);
  EXPECT_EQ(text(r.buffer()), "bcd");
  EXPECT_EQ(requests, (Requests{8}));
}

// After a refill, `initialized` is the larger of its old value and the
// count read, whatever else the reader did to the block.
TEST(BufReaderTest, RefillCountsTheFilledBytesAsInitialized) {
  Requests requests;
  io::buffered::Buffer b = io::buffered::Buffer::with_capacity(8);
  // The provided `read_buf` of this reader zeroes the whole block first.
  ScriptedReader src("abcdefghijk", requests, 3);
  ASSERT_EQ(text(b.fill_buf(io::ReadBufRef::of(src)).unwrap()), "abc");
  EXPECT_EQ(b.initialized(), 3u);
  b.consume(3);
  src.max_chunk = 6;
  ASSERT_EQ(text(b.fill_buf(io::ReadBufRef::of(src)).unwrap()), "defghi");
  EXPECT_EQ(b.initialized(), 6u);
  b.consume(6);
  src.max_chunk = 2;
  ASSERT_EQ(text(b.fill_buf(io::ReadBufRef::of(src)).unwrap()), "jk");
  EXPECT_EQ(b.filled(), 2u);
  EXPECT_EQ(b.initialized(), 6u);
}

TEST(BufReaderTest, ReadToStringChecksTheTextAndLeavesItUnchangedOnFailure) {
  Requests requests;
  BufReader<ScriptedReader> good(4, ScriptedReader("h\xc3\xa9llo", requests));
  String s;
  EXPECT_EQ(good.read_to_string(s).unwrap(), 6u);
  EXPECT_EQ(text(s.as_str()), "h\xc3\xa9llo");

  BufReader<ScriptedReader> bad(4, ScriptedReader("ok \xff!", requests));
  EXPECT_EQ(read_string(bad, 1), "o");
  String t = String::from(nolm::Str("kept"));
  io::Result<usize> r = bad.read_to_string(t);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), io::ErrorKind::InvalidData);
  EXPECT_EQ(text(t.as_str()), "kept");
}

TEST(BufReaderTest, ReadLineWorksAcrossRefills) {
  Requests requests;
  BufReader<ScriptedReader> r(4, ScriptedReader("first line\nsecond\n\nlast", requests));
  std::vector<std::string> lines;
  for (;;) {
    String line;
    usize n = r.read_line(line).unwrap();
    if (n == 0) break;
    EXPECT_EQ(n, line.len());
    lines.push_back(text(line.as_str()));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first line\n", "second\n", "\n", "last"}));
  for (usize req : requests) EXPECT_EQ(req, 4u);

  Vec<u8> until;
  BufReader<ScriptedReader> r2(3, ScriptedReader("a,bcdefg,h", requests));
  EXPECT_EQ(r2.read_until(u8(','), until).unwrap(), 2u);
  EXPECT_EQ(r2.read_until(u8(','), until).unwrap(), 7u);
  EXPECT_EQ(text(until.as_slice()), "a,bcdefg,");
}

TEST(BufReaderTest, AFailedRefillEmptiesTheBufferAndReturnsTheError) {
  Requests requests;
  BufReader<ScriptedReader> r(4, ScriptedReader("abcdef", requests));
  EXPECT_EQ(read_string(r, 4), "abcd");  // direct: 4 >= capacity
  EXPECT_EQ(read_string(r, 1), "e");
  r.consume(1);
  r.get_mut().fail_next = true;
  io::Result<Slice<const u8>> e = r.fill_buf();
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(e.error().kind(), io::ErrorKind::ConnectionReset);
  EXPECT_EQ(r.raw_buffer().pos(), 0u);
  EXPECT_EQ(r.raw_buffer().filled(), 0u);
  EXPECT_EQ(r.fill_buf().unwrap().len, 0u);
}

TEST(BufReaderTest, BackshiftMovesTheUnreadBytesToTheStart) {
  Requests requests;
  io::buffered::Buffer b = io::buffered::Buffer::with_capacity(8);
  ScriptedReader src("abcdefgh", requests);
  ASSERT_EQ(b.fill_buf(io::ReadBufRef::of(src)).unwrap().len, 8u);
  b.consume(5);
  b.backshift();
  EXPECT_EQ(b.pos(), 0u);
  EXPECT_EQ(b.filled(), 3u);
  EXPECT_EQ(b.initialized(), 8u);
  EXPECT_EQ(text(b.buffer()), "fgh");
}

TEST(BufReaderTest, DebugShowsTheReaderAndTheUnreadCount) {
  Requests requests;
  BufReader<ScriptedReader> r(8, ScriptedReader("abcdef", requests));
  EXPECT_EQ(read_string(r, 2), "ab");
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", r).as_str()),
            "BufReader { reader: ScriptedReader, buffer: 4/8 }");
}

}  // namespace
