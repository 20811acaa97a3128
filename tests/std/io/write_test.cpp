// The provided writing operations: whole writes, vectored whole writes
// with slice advancing, formatted writes through the adapter, the byte
// vector as a writer and the type-erased writer.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_streams.h"
#include "std/src/io/dyn_write.h"
#include "std/src/io/impls.h"
#include "std/src/io/traits.h"
#include "std/src/panic/hook.h"

namespace {

using nolm::Slice;
using nolm::Some;
using nolm::u8;
using nolm::usize;
using nolm::Vec;
using nolm_test::bytes;
using nolm_test::fail;
using nolm_test::give;
using nolm_test::ScriptedWriter;
using nolm_test::text;
namespace io = nolm::std::io;

using Strings = std::vector<std::string>;

// A value whose Display fails without writing anything.
struct Refuses {};

}  // namespace

template <>
struct nolm::core::fmt::Display<Refuses> {
  static Result fmt(const Refuses&, Formatter&) { return err(); }
};

namespace {

TEST(WriteAll, LoopsOverShortWritesAndRetriesInterrupts) {
  // The script is used up one entry per call: give(n) accepts up to n bytes and fail(e) returns
  // that OS error. Once it is empty, everything is accepted.
  ScriptedWriter w({give(2), fail(EINTR), give(3)});
  EXPECT_TRUE(w.write_all(bytes("abcdefgh")).is_ok());
  EXPECT_EQ(w.out, "abcdefgh");
  // calls holds the length offered each time. Of 8 bytes 2 are taken, the 6 left are interrupted
  // and offered again unchanged, 3 of them are taken, and the last 3 go out in the call after the
  // script's end.
  EXPECT_EQ(w.calls, (std::vector<usize>{8, 6, 6, 3}));
}

TEST(WriteAll, ZeroAcceptedFailsWithWriteZero) {
  // An accepted count of 0 for a non-empty buffer has to end the loop, as trying again could go on
  // forever. The 3 bytes taken before stay written.
  ScriptedWriter w({give(3), give(0)});
  auto r = w.write_all(bytes("abcdef"));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), io::ErrorKind::WriteZero);
  EXPECT_EQ(nolm_test::display(r.error()), "failed to write whole buffer");
  EXPECT_EQ(w.out, "abc");

  // Only an interrupt is retried; any other error ends the loop at once and comes back with its OS
  // code.
  ScriptedWriter broken({give(1), fail(EPIPE)});
  EXPECT_EQ(broken.write_all(bytes("xyz")).unwrap_err().raw_os_error(), Some(EPIPE));

  // Nothing to write: no call at all.
  ScriptedWriter idle;
  EXPECT_TRUE(idle.write_all(Slice<const u8>()).is_ok());
  EXPECT_TRUE(idle.calls.empty());
}

TEST(WriteAllVectored, OnlyEmptySlicesMakeNoCall) {
  ScriptedWriter w;
  io::IoSlice bufs[] = {io::IoSlice(bytes("")), io::IoSlice(bytes(""))};
  EXPECT_TRUE(w.write_all_vectored(Slice<io::IoSlice>(bufs, 2)).is_ok());
  EXPECT_TRUE(w.vectored_calls.empty());
  // The plain calls are checked as well, so a fallback to write() with an empty buffer would be
  // noticed.
  EXPECT_TRUE(w.calls.empty());
  EXPECT_TRUE(w.write_all_vectored(Slice<io::IoSlice>()).is_ok());
  EXPECT_TRUE(w.vectored_calls.empty());
}

TEST(WriteAllVectored, AdvancesThroughPartialWrites) {
  ScriptedWriter w({give(4), fail(EINTR), give(1), give(2)});
  std::string a = "abc", b = "defg", c = "hi";
  // The slices only refer to the strings above, which have to stay alive. The array is not const
  // because the operation moves the slices forward in place.
  io::IoSlice bufs[] = {io::IoSlice(bytes("")), io::IoSlice(bytes(a)), io::IoSlice(bytes(b)),
                        io::IoSlice(bytes(c))};
  EXPECT_TRUE(w.write_all_vectored(Slice<io::IoSlice>(bufs, 4)).is_ok());
  EXPECT_EQ(w.out, "abcdefghi");
  // The leading empty slice is dropped, then each call starts where the
  // previous one stopped.
  EXPECT_EQ(w.vectored_calls,
            (std::vector<Strings>{
                {"abc", "defg", "hi"}, {"efg", "hi"}, {"efg", "hi"}, {"fg", "hi"}, {"hi"}}));
}

TEST(WriteAllVectored, ZeroAcceptedAndErrorsEndTheLoop) {
  ScriptedWriter zero({give(2), give(0)});
  io::IoSlice bufs[] = {io::IoSlice(bytes("abc"))};
  auto r = zero.write_all_vectored(Slice<io::IoSlice>(bufs, 1));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(nolm_test::display(r.error()), "failed to write whole buffer");
  EXPECT_EQ(zero.out, "ab");

  ScriptedWriter broken({fail(ENOSPC)});
  // A new array, since the run above may have left the slices of bufs moved forward.
  io::IoSlice more[] = {io::IoSlice(bytes("abc"))};
  EXPECT_EQ(broken.write_all_vectored(Slice<io::IoSlice>(more, 1)).unwrap_err().raw_os_error(),
            Some(ENOSPC));
}

TEST(WriteAllVectored, HandsAtMost1024SlicesPerCall) {
  ScriptedWriter w;
  std::vector<io::IoSlice> bufs(1500, io::IoSlice(bytes("x")));
  EXPECT_TRUE(w.write_all_vectored(Slice<io::IoSlice>(bufs.data(), bufs.size())).is_ok());
  // 1500 slices are split into 1024 and 476. 1024 is the limit Linux sets for one writev call, and
  // a longer list would be refused there.
  ASSERT_EQ(w.vectored_calls.size(), 2u);
  EXPECT_EQ(w.vectored_calls[0].size(), 1024u);
  EXPECT_EQ(w.vectored_calls[1].size(), 476u);
  EXPECT_EQ(w.out, std::string(1500, 'x'));
}

// A writer that claims more than it was handed makes advancing fail; both
// advancing panics are reported in the module of the stream interfaces.
TEST(WriteAllVectored, AnOverReportingWriterPanicsWhileAdvancing) {
  std::string file;
  // The hook keeps a reference to the local `file`, so it has to be removed before this function
  // ends; take_hook below does that.
  nolm::std::panic::set_hook([&file](const nolm::std::panic::PanicHookInfo& info) {
    file = nolm_test::text(info.location().file);
  });
  // Claims one byte more than it was given: 3 for the two bytes of "ab". There is no
  // write_vectored here, so the provided one hands the slice to write().
  struct Boasting : io::Write<Boasting> {
    io::Result<usize> write(Slice<const u8> b) { return nolm::Ok(b.len + 1); }
    io::Result<nolm::Unit> flush() { return nolm::Ok(); }
  } w;
  io::IoSlice bufs[] = {io::IoSlice(bytes("ab")), io::IoSlice(bytes("c"))};
  std::string text = nolm_test::panic_text([&] {
    // Only the first slice is passed on, which leaves bufs[1] untouched for the second panic.
    Slice<io::IoSlice> s(bufs, 1);
    (void)w.write_all_vectored(s);
  });
  // The file is saved and then cleared, so the second check cannot pass on what the first panic
  // left behind.
  std::string slices_file = file;
  file.clear();
  // "c" is one byte long, so advancing by 2 goes past its end.
  std::string single = nolm_test::panic_text([&] { bufs[1].advance(2); });
  (void)nolm::std::panic::take_hook();
  EXPECT_EQ(text, "advancing io slices beyond their length");
  EXPECT_EQ(slices_file, "library/std/src/io/mod");
  EXPECT_EQ(single, "advancing IoSlice beyond its length");
  EXPECT_EQ(file, "library/std/src/io/mod");
}

TEST(WriteVectored, DefaultWritesTheFirstNonEmptySlice) {
  ScriptedWriter w;
  const io::IoSlice bufs[] = {io::IoSlice(bytes("")), io::IoSlice(bytes("ab")),
                              io::IoSlice(bytes("cd"))};
  struct Plain : io::Write<Plain> {
    std::string out;
    io::Result<usize> write(Slice<const u8> b) {
      out.append(reinterpret_cast<const char*>(b.ptr), b.len);
      return nolm::Ok(b.len);
    }
    io::Result<nolm::Unit> flush() { return nolm::Ok(); }
  } plain;
  EXPECT_FALSE(plain.is_write_vectored());
  // Only "ab" is written and counted. The "cd" is left for the caller to offer again, as after any
  // short write.
  EXPECT_EQ(plain.write_vectored(Slice<const io::IoSlice>(bufs, 3)).unwrap(), 2u);
  EXPECT_EQ(plain.out, "ab");
}

TEST(WriteFmt, FormatsThroughWriteAllAndReturnsTheStreamError) {
  ScriptedWriter w({give(1)});
  EXPECT_TRUE(w.write_fmt(NOLM_FORMAT_ARGS("{} + {} = {:>3}", 2, 2, 4)).is_ok());
  EXPECT_EQ(w.out, "2 + 2 =   4");

  // Two bytes of the first piece, "value ", are accepted before the pipe breaks. The caller gets
  // the stream's own error and not a general formatting error, and the 42 is never written.
  ScriptedWriter broken({give(2), fail(EPIPE)});
  auto r = broken.write_fmt(NOLM_FORMAT_ARGS("value {}", 42));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().raw_os_error(), Some(EPIPE));
  EXPECT_EQ(broken.out, "va");
}

TEST(WriteFmt, UsesTheStreamsOwnWriteAll) {
  struct Counting : io::Write<Counting> {
    Strings pieces;
    // Accepts nothing, so formatting that went through write() instead of the write_all below
    // would fail.
    io::Result<usize> write(Slice<const u8>) { return nolm::Ok(usize(0)); }
    io::Result<nolm::Unit> flush() { return nolm::Ok(); }
    io::Result<nolm::Unit> write_all(Slice<const u8> b) {
      pieces.emplace_back(reinterpret_cast<const char*>(b.ptr), b.len);
      return nolm::Ok();
    }
  } c;
  EXPECT_TRUE(c.write_fmt(NOLM_FORMAT_ARGS("a{}b", 7)).is_ok());
  // Each literal piece and each argument arrives as a write_all call of its own, in the order of
  // the text.
  EXPECT_EQ(c.pieces, (Strings{"a", "7", "b"}));
}

TEST(WriteFmt, FormattingErrorWithoutStreamErrorPanics) {
  std::string location;
  nolm::std::panic::set_hook([&location](const nolm::std::panic::PanicHookInfo& info) {
    // This hook records the whole location, with line and column, where the one further up keeps
    // just the file.
    location = nolm_test::display(info.location());
  });
  Vec<u8> v;
  io::VecWriter w(v);
  // The byte vector accepted all it was given, so there is no stream error to return when the
  // argument's Display fails. That leaves the panic as the only way to report it.
  std::string text =
      nolm_test::panic_text([&] { (void)w.write_fmt(NOLM_FORMAT_ARGS("x{}", Refuses{})); });
  (void)nolm::std::panic::take_hook();
  EXPECT_EQ(
      text,
      "a formatting trait implementation returned an error when the underlying stream did not");
  EXPECT_EQ(location, "library/std/src/io/mod:648:17");
  // The text before the failing argument had already been written and is not taken back.
  EXPECT_EQ(nolm_test::text(v), "x");
}

TEST(VecWriter, AppendsEverythingAndReservesTheVectoredTotalOnce) {
  Vec<u8> v = Vec<u8>::from(nolm::Str(">"));
  // The writer appends to v itself, so v can be inspected between the calls. What was in it, here
  // ">", stays in front.
  io::VecWriter w = io::vec_writer(v);
  EXPECT_EQ(w.write(bytes("ab")).unwrap(), 2u);
  EXPECT_TRUE(w.write_all(bytes("cd")).is_ok());
  EXPECT_TRUE(w.is_write_vectored());
  const std::string big(100, 'z');
  const io::IoSlice bufs[] = {io::IoSlice(bytes("ef")), io::IoSlice(bytes(big))};
  // At this point v holds ">abcd", 5 bytes. The two slices add 2 + 100, so the capacity has to
  // reach at least 107.
  const usize before = v.len();
  EXPECT_EQ(w.write_vectored(Slice<const io::IoSlice>(bufs, 2)).unwrap(), 102u);
  // One reservation of the total: the capacity is what amortised growth
  // gives for the whole request, not for the slices one by one.
  EXPECT_GE(v.capacity(), before + 102);
  EXPECT_EQ(text(v), ">abcdef" + big);
  io::IoSlice all[] = {io::IoSlice(bytes("!"))};
  EXPECT_TRUE(w.write_all_vectored(Slice<io::IoSlice>(all, 1)).is_ok());
  EXPECT_TRUE(w.write_fmt(NOLM_FORMAT_ARGS("{}", 5)).is_ok());
  EXPECT_TRUE(w.flush().is_ok());
  EXPECT_EQ(text(v), ">abcdef" + big + "!5");
}

TEST(VecWriter, BufferSizeIsTheSpareCapacityAbove8192) {
  Vec<u8> small;
  EXPECT_EQ(io::VecWriter(small).buffer_size(), 8192u);
  Vec<u8> big = Vec<u8>::with_capacity(20000);
  big.extend_from_slice(bytes("abc"));
  // The spare room is 20000 - 3 = 19997, which is more than 8192 and so is used. The empty vector
  // above has none and gets 8192 as the lower bound.
  EXPECT_EQ(io::VecWriter(big).buffer_size(), 19997u);
}

TEST(DynWrite, ForwardsEveryOperationToTheWritersOwnMembers) {
  ScriptedWriter w({give(1)});
  // Set so that the answer below can be seen to come from this writer; the provided
  // is_write_vectored says false.
  w.vectored = true;
  io::DynWrite d = io::DynWrite::of(w);
  EXPECT_EQ(d.data(), &w);
  EXPECT_TRUE(d.is_write_vectored());
  // This call uses up the script's only entry, so just the "a" is taken. The "bc" is not offered
  // again, which is why it is missing from the final text.
  EXPECT_EQ(d.write(bytes("abc")).unwrap(), 1u);
  EXPECT_TRUE(d.write_all(bytes("de")).is_ok());
  io::IoSlice bufs[] = {io::IoSlice(bytes("f")), io::IoSlice(bytes("g"))};
  EXPECT_TRUE(d.write_all_vectored(Slice<io::IoSlice>(bufs, 2)).is_ok());
  // The two slices arrive together in one vectored call, so the erased writer did not split them
  // into plain writes.
  EXPECT_EQ(w.vectored_calls, (std::vector<Strings>{{"f", "g"}}));
  EXPECT_TRUE(d.write_fmt(NOLM_FORMAT_ARGS("[{}]", 9)).is_ok());
  EXPECT_TRUE(d.flush().is_ok());
  EXPECT_EQ(w.out, "adefg[9]");

  // The same table for every writer of a type.
  ScriptedWriter other;
  EXPECT_EQ(io::DynWrite::of(other).vtable(), d.vtable());
}

}  // namespace
