// BufWriter: buffering within the fixed capacity, bypass for large writes,
// the flushing loop (partial writes, failures, interruptions, zero-byte
// writes), the `panicked` flag, the drop, vectored writes, unwrapping.
#include "std/src/io/buffered/buf_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lang/prelude.h"
#include "std/src/panic.h"
#include "std/io/buffered/mock_streams.h"

namespace {

using namespace buffered_test;
using Calls = std::vector<std::string>;
using io::BufWriter;

std::string buffered(const BufWriter<ScriptedWriter>& w) {
  return text(w.buffer());
}

// Debug and Display are kept apart because one value can print differently in each: WriterPanicked
// gives its fill as 3/16 here and a whole sentence through display.
template <class T>
std::string debug(const T& value) {
  return text(NOLM_FORMAT("{:?}", value).as_str());
}
template <class T>
std::string display(const T& value) {
  return text(NOLM_FORMAT("{}", value).as_str());
}

// The second check pins the constant itself, since the first would hold for whatever value the
// writer and the constant share.
TEST(BufWriterTest, DefaultCapacityIsTheDefaultBufferSize) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(ScriptedWriter{log});
  EXPECT_EQ(w.capacity(), io::DEFAULT_BUF_SIZE);
  EXPECT_EQ(io::DEFAULT_BUF_SIZE, 8192u);
}

TEST(BufWriterTest, SmallWritesStayBufferedUntilTheyNoLongerFit) {
  // The log is declared before the writer because locals are destroyed in reverse order: the drop
  // still writes "hi" into it.
  WriterLog log;
  BufWriter<ScriptedWriter> w(8, ScriptedWriter{log});
  // 3 + 4 = 7 of the 8 bytes are taken, so both writes report their full length without reaching
  // the inner writer.
  EXPECT_EQ(w.write(bytes("abc")).unwrap(), 3u);
  EXPECT_EQ(w.write(bytes("defg")).unwrap(), 4u);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(buffered(w), "abcdefg");
  // Two more bytes exceed the spare capacity: the buffer goes out first,
  // then the new bytes are buffered.
  EXPECT_EQ(w.write(bytes("hi")).unwrap(), 2u);
  EXPECT_EQ(log.calls, (Calls{"abcdefg"}));
  EXPECT_EQ(buffered(w), "hi");
  EXPECT_EQ(w.capacity(), 8u);  // the buffer never grows
}

// With capacity 8 and "ab" buffered, 6 bytes are spare: 6 more are appended, 7 force a flush and
// are then buffered, 8 go out directly after the flush. Each row runs through write and through
// write_all, on separate logs, since both must choose the same path.
TEST(BufWriterTest, WritesOfAtLeastTheCapacityBypassTheBuffer) {
  struct Case {
    std::string before, src;
    Calls calls;
    std::string left;
  };
  const Case cases[] = {
      {"", "12345678", {"12345678"}, ""},            // exactly the capacity, buffer empty
      {"ab", "123456789", {"ab", "123456789"}, ""},  // flush first, then straight through
      {"ab", "1234567", {"ab"}, "1234567"},          // does not fit beside, but below capacity
      {"ab", "12345", {}, "ab12345"},                // fits the spare capacity
      {"ab", "123456", {}, "ab123456"},              // exactly the spare: no flush, appended
      {"ab", "12345678", {"ab", "12345678"}, ""},    // exactly the capacity: flush, then straight
  };
  for (const Case& c : cases) {
    WriterLog log;
    BufWriter<ScriptedWriter> w(8, ScriptedWriter{log});
    // In the first row this is an empty write, which returns 0 and leaves no entry in the log.
    ASSERT_EQ(w.write(bytes(c.before)).unwrap(), c.before.size());
    EXPECT_EQ(w.write(bytes(c.src)).unwrap(), c.src.size()) << c.src;
    EXPECT_EQ(log.calls, c.calls) << c.src;
    EXPECT_EQ(buffered(w), c.left) << c.src;

    WriterLog log_all;
    BufWriter<ScriptedWriter> w_all(8, ScriptedWriter{log_all});
    ASSERT_TRUE(w_all.write_all(bytes(c.before)).is_ok());
    EXPECT_TRUE(w_all.write_all(bytes(c.src)).is_ok()) << c.src;
    EXPECT_EQ(log_all.calls, c.calls) << c.src;
    EXPECT_EQ(buffered(w_all), c.left) << c.src;
  }
}

TEST(BufWriterTest, DirectWriteReturnsWhatTheInnerWriterTookButWriteAllLoops) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(4, ScriptedWriter{log});
  log.script = {accept(3)};
  // Ten bytes against a capacity of 4 go to the inner writer in a single call. The 7 it did not
  // take are neither retried nor buffered, so the caller has to send them again.
  EXPECT_EQ(w.write(bytes("0123456789")).unwrap(), 3u);
  // An entry holds the bytes offered in a call, not the ones taken; those collect in accepted.
  EXPECT_EQ(log.calls, (Calls{"0123456789"}));

  log = {};
  // The first call takes 3 of 10 and the second 5 of the remaining 7. The script is then used up,
  // so the third call takes the last 2 in full.
  log.script = {accept(3), accept(5)};
  EXPECT_TRUE(w.write_all(bytes("0123456789")).is_ok());
  EXPECT_EQ(log.calls, (Calls{"0123456789", "3456789", "89"}));
  EXPECT_EQ(log.accepted, "0123456789");
}

TEST(BufWriterTest, FlushBufKeepsTheUnwrittenTailAtTheFrontAndReturnsTheFailure) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  ASSERT_EQ(w.write(bytes("0123456789")).unwrap(), 10u);
  // The first call takes 3 of the 10 bytes and the second fails. The 3 must leave the buffer even
  // though the flush as a whole fails, or the next flush would write them twice.
  log.script = {accept(3), fail()};
  io::Result<Unit> r = w.flush();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), io::ErrorKind::BrokenPipe);
  EXPECT_EQ(log.calls, (Calls{"0123456789", "3456789"}));
  EXPECT_EQ(buffered(w), "3456789");
  // The next flush starts with the unwritten bytes, in order, and flushes
  // the inner writer once everything is out.
  log.calls.clear();
  EXPECT_TRUE(w.flush().is_ok());
  EXPECT_EQ(log.calls, (Calls{"3456789", "flush"}));
  EXPECT_EQ(log.accepted, "0123456789");
  EXPECT_EQ(buffered(w), "");
}

TEST(BufWriterTest, FlushBufRetriesInterruptedWrites) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  ASSERT_EQ(w.write(bytes("abcdefgh")).unwrap(), 8u);
  // Five steps give five calls. An interruption offers the same bytes again, while accept(2) moves
  // the start on to "cdefgh"; two interruptions in a row do not end the loop either.
  log.script = {interrupt(), accept(2), interrupt(), interrupt(), accept_all()};
  // Unlike flush, flush_buf leaves the inner writer unflushed, so no "flush" entry follows the
  // writes.
  EXPECT_TRUE(w.flush_buf().is_ok());
  EXPECT_EQ(log.calls, (Calls{"abcdefgh", "abcdefgh", "cdefgh", "cdefgh", "cdefgh"}));
  EXPECT_EQ(log.accepted, "abcdefgh");
  EXPECT_EQ(buffered(w), "");
  EXPECT_FALSE(w.panicked());
}

TEST(BufWriterTest, FlushBufFailsWithWriteZeroWhenTheInnerWriterTakesNothing) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  ASSERT_EQ(w.write(bytes("abcd")).unwrap(), 4u);
  // A count of 0 ends the loop with an error, because retrying a writer that takes nothing might
  // never finish. The byte taken before it is gone from the buffer, and the other three stay.
  log.script = {accept(1), accept(0)};
  io::Result<Unit> r = w.flush_buf();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), io::ErrorKind::WriteZero);
  EXPECT_EQ(display(r.error()), "failed to write the buffered data");
  EXPECT_EQ(buffered(w), "bcd");
}

TEST(BufWriterTest, APanickingInnerWriterLeavesTheFlagSetAndTheDropWritesNothing) {
  WriterLog log;
  {
    BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
    ASSERT_EQ(w.write(bytes("0123456789")).unwrap(), 10u);
    log.script = {accept(4), panic_step()};
    // The panic has to be caught inside the scope, so that the writer is still there to inspect
    // and its drop runs normally afterwards.
    auto caught = nolm::std::panic::catch_unwind([&] { (void)w.flush(); });
    ASSERT_TRUE(caught.is_err());
    EXPECT_TRUE(w.panicked());
    // The guard removed what was written before the panic.
    EXPECT_EQ(buffered(w), "456789");
    // Cleared so that the check after the scope sees only calls made by the drop. A writer that
    // panicked may have taken some of the bytes it was offered, so writing them again could
    // duplicate output.
    log.calls.clear();
  }
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(log.accepted, "0123");
}

TEST(BufWriterTest, IntoPartsAfterAPanicHandsTheBytesOutInWriterPanicked) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  log.script = {panic_step()};
  // These 18 bytes exceed the capacity of 16 and bypass the buffer, so the panic leaves it empty.
  // The later write of "abc" is still accepted and is all that the buffer holds.
  auto caught = nolm::std::panic::catch_unwind([&] { (void)w.write(bytes("0123456789abcdefXY")); });
  ASSERT_TRUE(caught.is_err());
  ASSERT_TRUE(w.panicked());
  ASSERT_EQ(w.write(bytes("abc")).unwrap(), 3u);

  io::BufWriterParts<ScriptedWriter> parts = std::move(w).into_parts();
  ASSERT_TRUE(parts.buffer.is_err());
  // This refers into parts.buffer, so its checks must come before the error is moved out below.
  const io::WriterPanicked& e = parts.buffer.error();
  EXPECT_EQ(display(e),
            "BufWriter inner writer panicked, what data remains unwritten is not known");
  EXPECT_EQ(debug(e), "WriterPanicked { buffer: 3/16 }");
  EXPECT_EQ(text(std::move(parts.buffer).unwrap_err().into_inner().as_slice()), "abc");
  // The single entry is the write that panicked: into_parts hands "abc" back without trying to
  // write it.
  EXPECT_EQ(log.calls, (Calls{"0123456789abcdefXY"}));
}

TEST(BufWriterTest, DroppingAWriterWhoseInnerWriterFailsIsSilent) {
  WriterLog log;
  {
    BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
    ASSERT_EQ(w.write(bytes("lost")).unwrap(), 4u);
    // The destructor meets this step at the end of the scope. It has no way to return the error,
    // so "lost" is offered once and dropped; code that needs to know must flush first.
    log.script = {fail()};
  }
  EXPECT_EQ(log.calls, (Calls{"lost"}));
  EXPECT_EQ(log.accepted, "");
}

TEST(BufWriterTest, DropFlushesButDoesNotFlushTheInnerWriter) {
  WriterLog log;
  {
    BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
    ASSERT_TRUE(w.write_all(bytes("tail")).is_ok());
  }
  // An explicit flush would add a "flush" entry after the data.
  EXPECT_EQ(log.calls, (Calls{"tail"}));
}

// The path depends on the sum of the slice lengths, not on any single one: "1234" and "5678" are
// each below the capacity of 8 but together reach it. A vectored call is logged as "v:" with its
// slices joined by "|".
TEST(BufWriterTest, WriteVectoredAppendsWhenTheTotalIsBelowTheCapacity) {
  struct Case {
    std::string before;
    std::vector<std::string> slices;
    Calls calls;
    std::string left;
    usize returned;
  };
  const Case cases[] = {
      // Fits the spare capacity: appended, no call.
      {"ab", {"cd", "", "ef"}, {}, "abcdef", 4},
      // Exactly the spare capacity: appended without a flush.
      {"ab", {"12", "3456"}, {}, "ab123456", 6},
      // Exceeds the spare capacity: flush, then appended.
      {"abcde", {"123", "45"}, {"abcde"}, "12345", 5},
      // At least the capacity: flush, then one vectored call.
      {"ab", {"1234", "5678"}, {"ab", "v:1234|5678"}, "", 8},
      // At least the capacity with an empty buffer: straight to the inner writer.
      {"", {"12345678", "9"}, {"v:12345678|9"}, "", 9},
  };
  for (const Case& c : cases) {
    WriterLog log;
    BufWriter<ScriptedWriter> w(8, ScriptedWriter{log, true});
    ASSERT_TRUE(w.write_all(bytes(c.before)).is_ok());
    std::vector<io::IoSlice> slices;
    // Taken by reference because each IoSlice points at the string's bytes, which must outlive the
    // write below.
    for (const std::string& s : c.slices) slices.emplace_back(bytes(s));
    usize n = w.write_vectored(Slice<const io::IoSlice>(slices.data(), slices.size())).unwrap();
    EXPECT_EQ(n, c.returned) << c.before;
    EXPECT_EQ(log.calls, c.calls) << c.before;
    EXPECT_EQ(buffered(w), c.left) << c.before;
  }
}

TEST(BufWriterTest, WriteVectoredPassesThePartialCountOfTheInnerWriterThrough) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(4, ScriptedWriter{log, true});
  // The 7 bytes exceed the capacity of 4 and go out directly. The 5 taken cover "abc" and the "de"
  // of "defg", so a caller would resume inside the second slice.
  log.script = {accept(5)};
  std::string a = "abc", b = "defg";
  io::IoSlice slices[] = {io::IoSlice(bytes(a)), io::IoSlice(bytes(b))};
  EXPECT_EQ(w.write_vectored(Slice<const io::IoSlice>(slices, 2)).unwrap(), 5u);
  EXPECT_EQ(log.accepted, "abcde");
  EXPECT_TRUE(w.is_write_vectored());
}

TEST(BufWriterTest, IntoInnerFlushesOrReturnsTheWriterWithTheError) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  ASSERT_TRUE(w.write_all(bytes("done")).is_ok());
  ScriptedWriter inner = std::move(w).into_inner().unwrap();
  EXPECT_EQ(log.calls, (Calls{"done"}));
  // The same log pointer shows that the original inner writer was handed back, after its 4
  // buffered bytes went out.
  EXPECT_EQ(inner.log, &log);

  WriterLog failing;
  BufWriter<ScriptedWriter> w2(16, ScriptedWriter{failing});
  ASSERT_TRUE(w2.write_all(bytes("kept")).is_ok());
  failing.script = {fail()};
  auto r = std::move(w2).into_inner();
  ASSERT_TRUE(r.is_err());
  // The outer error carries both the I/O error and the BufWriter, so a failed unwrap loses neither
  // the cause nor the bytes. It displays as the I/O error alone.
  EXPECT_EQ(r.error().error().kind(), io::ErrorKind::BrokenPipe);
  EXPECT_EQ(display(r.error()), display(r.error().error()));
  BufWriter<ScriptedWriter> back = std::move(r).unwrap_err().into_inner();
  EXPECT_EQ(buffered(back), "kept");
  // The writer that came back still flushes its bytes when dropped.
}

TEST(BufWriterTest, DebugShowsTheWriterAndTheBufferFill) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  ASSERT_TRUE(w.write_all(bytes("abc")).is_ok());
  EXPECT_EQ(debug(w), "BufWriter { writer: ScriptedWriter, buffer: 3/16 }");
}

TEST(BufWriterTest, FormattedWritesGoThroughTheBuffer) {
  WriterLog log;
  BufWriter<ScriptedWriter> w(64, ScriptedWriter{log});
  // The formatted text is 9 bytes, well within 64, so nothing goes out before the flush however
  // many pieces it is written in.
  ASSERT_TRUE(w.write_fmt(NOLM_FORMAT_ARGS("{} + {} = {}", 2, 3, 5)).is_ok());
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(w.flush().is_ok());
  EXPECT_EQ(log.accepted, "2 + 3 = 5");
}

}  // namespace
