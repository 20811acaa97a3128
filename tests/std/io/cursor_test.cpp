// Cursors over byte slices and vectors: reading, buffered reading,
// seeking, and writes that clamp to a slice or extend a vector.
#include <gtest/gtest.h>

#include <string>

#include "support/scripted_streams.h"
#include "std/src/io/cursor.h"

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::Vec;
using nolm_test::bytes;
using nolm_test::text;
namespace io = nolm::std::io;
using io::SeekFrom;

// Reading is followed from the start of an 11-byte text to its end, then with the position set
// beyond the end.
TEST(Cursor, ReadsFromThePositionAndGivesZeroPastTheEnd) {
  io::Cursor<Slice<const u8>> c(bytes("hello world"));
  std::string buf(5, '.');
  EXPECT_EQ(c.read(nolm_test::mut_bytes(buf)).unwrap(), 5u);
  EXPECT_EQ(buf, "hello");
  EXPECT_EQ(c.position(), 5u);
  Vec<u8> rest;
  EXPECT_EQ(c.read_to_end(rest).unwrap(), 6u);
  EXPECT_EQ(text(rest), " world");
  // set_position accepts a position beyond the text. From there a read gives Ok(0) and fill_buf an
  // empty slice, so callers see an ordinary end of input, not an error.
  c.set_position(1000);
  EXPECT_EQ(c.read(nolm_test::mut_bytes(buf)).unwrap(), 0u);
  EXPECT_TRUE(c.is_empty());
  EXPECT_TRUE(c.fill_buf().unwrap().is_empty());

  // read_exact past the end keeps the bytes that were there.
  c.set_position(8);
  // Position 8 of 11 leaves only "rld" for a request of five bytes. The dots show which part of
  // the buffer the failed call left alone.
  std::string want(5, '.');
  auto r = c.read_exact(nolm_test::mut_bytes(want));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), io::ErrorKind::UnexpectedEof);
  EXPECT_EQ(want, "rld..");
}

TEST(Cursor, SeeksFromEachBaseAndRejectsNegativeOrOverflowingPositions) {
  io::Cursor<Slice<const u8>> c(bytes("0123456789"));
  EXPECT_EQ(c.seek(SeekFrom::Start(3)).unwrap(), 3u);
  EXPECT_EQ(c.seek(SeekFrom::Current(4)).unwrap(), 7u);
  EXPECT_EQ(c.seek(SeekFrom::Current(-7)).unwrap(), 0u);
  EXPECT_EQ(c.seek(SeekFrom::End(-2)).unwrap(), 8u);
  // A seek beyond the end is allowed: 10 + 5 = 15.
  EXPECT_EQ(c.seek(SeekFrom::End(5)).unwrap(), 15u);
  EXPECT_EQ(c.stream_position().unwrap(), 15u);
  // The first two land on 10 - 11 = -1 and 15 - 16 = -1. INT64_MIN has no positive counterpart in
  // 64 bits, so it checks that the offset is not simply negated. A rejected seek must leave the
  // position at 15.
  for (SeekFrom bad : {SeekFrom::End(-11), SeekFrom::Current(-16), SeekFrom::Current(INT64_MIN)}) {
    auto r = c.seek(bad);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), io::ErrorKind::InvalidInput);
    EXPECT_EQ(c.position(), 15u);
  }
  // The position is now 2^64 - 2, so adding 2 would wrap round to 0. The seek has to report an
  // error instead of silently going to the start.
  c.set_position(~nolm::u64(0) - 1);
  EXPECT_TRUE(c.seek(SeekFrom::Current(2)).is_err());
  EXPECT_TRUE(c.rewind().is_ok());
  EXPECT_EQ(c.position(), 0u);
  EXPECT_EQ(nolm_test::debug(SeekFrom::End(-3)), "End(-3)");
  EXPECT_EQ(nolm_test::debug(SeekFrom::Start(7)), "Start(7)");
}

TEST(Cursor, SliceWritesClampToTheEnd) {
  std::string storage(5, '.');
  io::Cursor<Slice<u8>> c(nolm_test::mut_bytes(storage));
  EXPECT_EQ(c.write(bytes("ab")).unwrap(), 2u);
  // Two of the five places are taken, so "cde" fits and the count is 3. The caller learns from the
  // count that "fg" was not written.
  EXPECT_EQ(c.write(bytes("cdefg")).unwrap(), 3u);
  EXPECT_EQ(storage, "abcde");
  EXPECT_EQ(c.position(), 5u);
  EXPECT_EQ(c.write(bytes("h")).unwrap(), 0u);

  // A position past the end: nothing fits, so nothing is written and the
  // position stays.
  c.set_position(99);
  EXPECT_EQ(c.write(bytes("x")).unwrap(), 0u);
  EXPECT_EQ(c.position(), 99u);
  EXPECT_EQ(storage, "abcde");

  // A whole write that does not fit fails and keeps what fitted.
  c.set_position(3);
  // From position 3 only "XY" fits. The bytes already stored are not rolled back when the rest
  // fails.
  auto r = c.write_all(bytes("XYZ"));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(nolm_test::display(r.error()), "failed to write whole buffer");
  EXPECT_EQ(storage, "abcXY");

  c.set_position(0);
  // The formatted text "1234-5" is one byte longer than the storage, so the last piece meets a
  // full slice and the error comes back as WriteZero.
  auto f = c.write_fmt(NOLM_FORMAT_ARGS("{}-{}", 1234, 5));
  ASSERT_TRUE(f.is_err());
  EXPECT_EQ(f.error().kind(), io::ErrorKind::WriteZero);
  EXPECT_EQ(storage, "1234-");
}

TEST(Cursor, VectorWritesOverwriteExtendAndZeroFillGaps) {
  io::Cursor<Vec<u8>> c(Vec<u8>::from(nolm::Str("abcdef")));
  c.set_position(2);
  EXPECT_EQ(c.write(bytes("XY")).unwrap(), 2u);
  EXPECT_EQ(text(c.get_ref()), "abXYef");
  // The position is 4 in a vector of 6 bytes: "12" overwrites "ef" and "34" extends the vector to
  // 8.
  EXPECT_EQ(c.write(bytes("1234")).unwrap(), 4u);
  EXPECT_EQ(text(c.get_ref()), "abXY1234");
  // Position 10 is two past the length of 8, so the next write first fills bytes 8 and 9 with
  // zeros.
  c.set_position(10);
  EXPECT_EQ(c.write(bytes("z")).unwrap(), 1u);
  // The length is given because the text holds NUL bytes, at which a std::string built from the
  // bare literal would stop.
  EXPECT_EQ(text(c.get_ref()), std::string("abXY1234\0\0z", 11));
  EXPECT_EQ(c.position(), 11u);
  EXPECT_TRUE(c.write_fmt(NOLM_FORMAT_ARGS("<{}>", 9)).is_ok());
  Vec<u8> out = std::move(c).into_inner();
  EXPECT_EQ(text(out), std::string("abXY1234\0\0z<9>", 14));
}

TEST(Cursor, BufferedReadingConsumesFromThePosition) {
  io::Cursor<Vec<u8>> c(Vec<u8>::from(nolm::Str("key=value\nnext")));
  Vec<u8> key;
  // The delimiter is stored and counted, hence 4 and not 3.
  EXPECT_EQ(c.read_until('=', key).unwrap(), 4u);
  EXPECT_EQ(text(key), "key=");
  EXPECT_EQ(c.fill_buf().unwrap().len, 10u);
  // Six bytes cover "value" and its line feed, so the position is at "next". With no line feed
  // left, read_line returns the rest of the text.
  c.consume(6);
  nolm::alloc::string::String line;
  EXPECT_EQ(c.read_line(line).unwrap(), 4u);
  EXPECT_EQ(text(line), "next");
}

}  // namespace
