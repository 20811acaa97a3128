// The streams without a backing store (Repeat, Empty, Sink) and the
// type-erased reader.
#include "std/src/io/util.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_streams.h"
#include "std/src/io/cursor.h"
#include "std/src/io/dyn_read.h"

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::Vec;
using nolm_test::bytes;
using nolm_test::text;
namespace io = nolm::std::io;

TEST(Repeat, FillsEveryBufferAndPrintsWithFieldsElided) {
  io::Repeat r = io::repeat('z');
  std::string buf(7, '.');
  // The source never runs dry, so a read fills the whole buffer and reports its full length.
  EXPECT_EQ(r.read(nolm_test::mut_bytes(buf)).unwrap(), 7u);
  EXPECT_EQ(buf, "zzzzzzz");
  std::string a(2, '.'), b(3, '.');
  io::IoSliceMut bufs[] = {io::IoSliceMut(nolm_test::mut_bytes(a)),
                           io::IoSliceMut(nolm_test::mut_bytes(b))};
  // The count covers both buffers, 2 + 3 = 5. Stopping after the first one would give 2.
  EXPECT_EQ(r.read_vectored(Slice<io::IoSliceMut>(bufs, 2)).unwrap(), 5u);
  EXPECT_EQ(a + b, "zzzzz");
  std::string exact(4, '.');
  EXPECT_TRUE(r.read_exact(nolm_test::mut_bytes(exact)).is_ok());
  EXPECT_EQ(exact, "zzzz");
  EXPECT_EQ(nolm_test::debug(r), "Repeat { .. }");
}

TEST(EmptyAndSink, EndAtOnceAndAcceptEverything) {
  io::Empty e = io::empty();
  Vec<u8> v;
  EXPECT_EQ(e.read_to_end(v).unwrap(), 0u);
  nolm::alloc::string::String line;
  EXPECT_EQ(e.read_line(line).unwrap(), 0u);
  // The same object also serves as a writer: it claims all 3 bytes and keeps none, so a write_all
  // on it would end after one call.
  EXPECT_EQ(e.write(bytes("abc")).unwrap(), 3u);
  io::Sink s = io::sink();
  const io::IoSlice bufs[] = {io::IoSlice(bytes("ab")), io::IoSlice(bytes("cde"))};
  EXPECT_EQ(s.write_vectored(Slice<const io::IoSlice>(bufs, 2)).unwrap(), 5u);
  EXPECT_TRUE(s.write_fmt(NOLM_FORMAT_ARGS("{}", 12345)).is_ok());
}

TEST(DynRead, ForwardsToTheReadersOwnMembers) {
  io::Cursor<Slice<const u8>> c(bytes("line one\nrest"));
  io::DynRead d = io::DynRead::of(c);
  // The erased reader refers to c and does not copy it. c therefore has to outlive d, and reads
  // through d move c's own position.
  EXPECT_EQ(d.data(), &c);
  std::string head(5, '.');
  EXPECT_TRUE(d.read_exact(nolm_test::mut_bytes(head)).is_ok());
  EXPECT_EQ(head, "line ");
  EXPECT_FALSE(d.is_read_vectored());
  nolm::alloc::string::String text;
  // read_exact took 5 of the 13 bytes, which leaves 8. Together they bring the cursor to 13, as
  // checked below.
  EXPECT_EQ(d.read_to_string(text).unwrap(), 8u);
  EXPECT_EQ(nolm_test::text(text), "one\nrest");
  EXPECT_EQ(c.position(), 13u);
  // The table depends on the reader's type, not on the object.
  EXPECT_EQ(io::DynRead::of(c).vtable(), d.vtable());
}

}  // namespace
