// I/O vectors: the kernel's layout, advancing one span or a sequence of
// spans, the panics past the end, and the Debug form.
#include "std/src/io/io_slice.h"

#include <gtest/gtest.h>
#include <stddef.h>
#include <sys/uio.h>

#include <string>

#include "support/scripted_streams.h"

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm_test::bytes;
using nolm_test::panic_text;
namespace io = nolm::std::io;

// Built from pointer and length because a span carries no terminator, so after an advance the
// string holds just the bytes that are left.
std::string text(const io::IoSlice& s) {
  return std::string(reinterpret_cast<const char*>(s.as_slice().ptr), s.len());
}

TEST(IoSlice, IsTheKernelsIovec) {
  // The span borrows these bytes rather than copying them, which is why the iovec's base can be
  // compared with data.data(); the string has to outlive the span.
  static const std::string data = "abc";
  io::IoSlice s(bytes(data));
  const ::iovec& v = s.as_iovec();
  EXPECT_EQ(v.iov_base, data.data());
  EXPECT_EQ(v.iov_len, 3u);
  // Equal addresses show that the iovec is the object itself and not a converted copy, which is
  // needed for an array of spans to be passed to the kernel as an iovec array.
  EXPECT_EQ(static_cast<const void*>(&v), static_cast<const void*>(&s));
  std::string storage = "xyz";
  io::IoSliceMut m(nolm_test::mut_bytes(storage));
  EXPECT_EQ(m.as_iovec().iov_base, storage.data());
  EXPECT_EQ(m.as_mut_slice().len, 3u);
}

TEST(IoSlice, AdvanceDropsLeadingBytesAndPanicsPastTheEnd) {
  io::IoSlice s(bytes("hello"));
  s.advance(2);
  EXPECT_EQ(text(s), "llo");
  // Advancing by exactly what is left (5 - 2 = 3) is allowed and gives an empty span; one byte
  // more panics.
  s.advance(3);
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(panic_text([&] { s.advance(1); }), "advancing IoSlice beyond its length");

  std::string storage = "abcd";
  io::IoSliceMut m(nolm_test::mut_bytes(storage));
  m.advance(1);
  EXPECT_EQ(m.as_mut_slice().ptr, reinterpret_cast<u8*>(storage.data()) + 1);
  // Three bytes remain after the first advance, so 4 is one too many. The mutable type panics with
  // the same text, naming IoSlice.
  EXPECT_EQ(panic_text([&] { m.advance(4); }), "advancing IoSlice beyond its length");
}

TEST(IoSlice, AdvanceSlicesRemovesWrittenSpansAndShortensTheNext) {
  struct Case {
    usize n;
    usize remaining;    // spans left
    const char* first;  // first remaining span's text
  };
  // Spans "", "ab", "", "cde", "f".
  const Case cases[] = {
      {0, 4, "ab"},                 // leading empty span dropped
      {1, 4, "b"},  {2, 2, "cde"},  // the empty span after "ab" goes too
      {4, 2, "e"},  {5, 1, "f"},   {6, 0, ""},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case because advancing shortens a span in place and moves bufs forward. For
    // n = 4, "ab" takes 2, the other 2 come off "cde", and "e" and "f" remain.
    io::IoSlice spans[] = {io::IoSlice(bytes("")), io::IoSlice(bytes("ab")), io::IoSlice(bytes("")),
                           io::IoSlice(bytes("cde")), io::IoSlice(bytes("f"))};
    Slice<io::IoSlice> bufs(spans, 5);
    io::IoSlice::advance_slices(bufs, c.n);
    ASSERT_EQ(bufs.len, c.remaining) << c.n;
    if (c.remaining != 0) EXPECT_EQ(text(bufs[0]), c.first) << c.n;
  }

  io::IoSlice spans[] = {io::IoSlice(bytes("ab")), io::IoSlice(bytes("c"))};
  Slice<io::IoSlice> bufs(spans, 2);
  // The two spans hold 2 + 1 = 3 bytes, so 4 runs past the last one.
  EXPECT_EQ(panic_text([&] { io::IoSlice::advance_slices(bufs, 4); }),
            "advancing io slices beyond their length");

  std::string a = "xy", b = "z";
  io::IoSliceMut muts[] = {io::IoSliceMut(nolm_test::mut_bytes(a)),
                           io::IoSliceMut(nolm_test::mut_bytes(b))};
  Slice<io::IoSliceMut> mbufs(muts, 2);
  // Exactly the length of "xy": that span is removed whole and the next still starts at its first
  // byte.
  io::IoSliceMut::advance_slices(mbufs, 2);
  ASSERT_EQ(mbufs.len, 1u);
  EXPECT_EQ(mbufs[0].as_mut_slice().ptr, reinterpret_cast<u8*>(b.data()));
  EXPECT_EQ(panic_text([&] { io::IoSliceMut::advance_slices(mbufs, 2); }),
            "advancing io slices beyond their length");
}

TEST(IoSlice, DebugIsAListOfDecimalBytes) {
  EXPECT_EQ(nolm_test::debug(io::IoSlice(bytes("hi\n"))), "[104, 105, 10]");
  EXPECT_EQ(nolm_test::debug(io::IoSlice()), "[]");
  // A byte above 127 shows that elements print as unsigned; a signed char would give -1.
  std::string storage = "\xff";
  EXPECT_EQ(nolm_test::debug(io::IoSliceMut(nolm_test::mut_bytes(storage))), "[255]");
}

}  // namespace
