// LineWriter: complete lines go out at once, the incomplete last line is
// buffered; the tail rules of `write` (all lines out, unwritten rest of
// the lines, the window), `write_all`, `write_vectored`, capacity 0.
#include "std/src/io/buffered/line_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lang/prelude.h"
#include "std/io/buffered/mock_streams.h"

namespace {

using namespace buffered_test;
using Calls = std::vector<std::string>;
using io::LineWriter;

std::string buffered(const LineWriter<ScriptedWriter>& w) {
  return text(w.buffer());
}

std::vector<io::IoSlice> slices_of(const std::vector<std::string>& parts) {
  std::vector<io::IoSlice> v;
  for (const std::string& s : parts) v.emplace_back(bytes(s));
  return v;
}

TEST(LineWriterTest, DefaultCapacityIs1024) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(ScriptedWriter{log});
  EXPECT_EQ(w.capacity(), 1024u);
}

TEST(LineWriterTest, ALineEndFlushesTheBufferThenWritesTheLineAndBuffersTheRest) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(ScriptedWriter{log});
  EXPECT_EQ(w.write(bytes("ab")).unwrap(), 2u);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(w.write(bytes("c\nd")).unwrap(), 3u);
  EXPECT_EQ(log.calls, (Calls{"ab", "c\n"}));
  EXPECT_EQ(buffered(w), "d");
}

TEST(LineWriterTest, TextWithoutLineFeedAfterACompletedBufferedLineFlushesFirst) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  // The inner writer takes only "a\n": the unwritten rest of the lines is
  // buffered and the call reports what it took.
  log.script = {accept(2)};
  EXPECT_EQ(w.write(bytes("a\nb\n")).unwrap(), 4u);
  EXPECT_EQ(buffered(w), "b\n");
  EXPECT_EQ(w.write(bytes("z")).unwrap(), 1u);
  EXPECT_EQ(log.calls, (Calls{"a\nb\n", "b\n"}));
  EXPECT_EQ(buffered(w), "z");
  // An incomplete buffered line is not flushed by more text.
  EXPECT_EQ(w.write(bytes("y")).unwrap(), 1u);
  EXPECT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(buffered(w), "zy");
}

TEST(LineWriterTest, TailSelectionAfterTheLinesWereWritten) {
  struct Case {
    const char* name;
    std::string src;
    usize took;  // what the inner writer accepts of the lines
    usize returned;
    std::string left;
  };
  const Case cases[] = {
      // All lines out; the short tail is buffered.
      {"short tail", "a\nbc", 99, 4, "bc"},
      // All lines out; a tail of at least the capacity is left to the caller.
      {"long tail", "a\n0123456789", 99, 2, ""},
      {"tail of exactly the capacity", "a\n01234567", 99, 2, ""},
      {"tail one below the capacity", "a\n0123456", 99, 9, "0123456"},
      // Part of the lines out, rest fits: the rest of the lines is buffered,
      // the text after the last line feed is not.
      {"rest of lines", "abcd\nef\ngh", 3, 8, "d\nef\n"},
      // Rest of the lines longer than the capacity: the window of 8 bytes up
      // to its last line feed.
      {"window with line feed", "aaaa\nbbb\ncccccccc\ndd", 3, 9, "a\nbbb\n"},
      // Rest of a long line without line feed in the window: the whole window.
      {"window without line feed", std::string(20, 'x') + "\n", 2, 10, "xxxxxxxx"},
  };
  for (const Case& c : cases) {
    WriterLog log;
    LineWriter<ScriptedWriter> w(8, ScriptedWriter{log});
    log.script = {accept(c.took)};
    EXPECT_EQ(w.write(bytes(c.src)).unwrap(), c.returned) << c.name;
    ASSERT_EQ(log.calls.size(), 1u) << c.name;
    EXPECT_EQ(log.calls[0], c.src.substr(0, c.src.rfind('\n') + 1)) << c.name;
    EXPECT_EQ(buffered(w), c.left) << c.name;
  }
}

TEST(LineWriterTest, WriteReturnsZeroAndErrorsOfTheLineWrite) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(8, ScriptedWriter{log});
  log.script = {accept(0)};
  EXPECT_EQ(w.write(bytes("ab\ncd")).unwrap(), 0u);
  EXPECT_EQ(buffered(w), "");
  log.script = {fail()};
  io::Result<usize> r = w.write(bytes("ab\ncd"));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), io::ErrorKind::BrokenPipe);
  EXPECT_EQ(buffered(w), "");
}

TEST(LineWriterTest, CapacityZeroWritesEveryCallStraightThrough) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(0, ScriptedWriter{log});
  EXPECT_EQ(w.write(bytes("abc")).unwrap(), 3u);
  EXPECT_EQ(w.write(bytes("d\ne")).unwrap(), 2u);  // the tail is left to the caller
  EXPECT_TRUE(w.write_all(bytes("x\ny")).is_ok());
  EXPECT_TRUE(w.write_all(bytes("z")).is_ok());
  EXPECT_EQ(log.calls, (Calls{"abc", "d\n", "x\n", "y", "z"}));
  EXPECT_EQ(buffered(w), "");
}

TEST(LineWriterTest, WriteAllWritesTheLinesWholeAndBuffersTheTail) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  // Empty buffer: the lines go straight through the inner write_all, which
  // loops over partial writes.
  log.script = {accept(2)};
  EXPECT_TRUE(w.write_all(bytes("one\ntwo\nthr")).is_ok());
  EXPECT_EQ(log.calls, (Calls{"one\ntwo\n", "e\ntwo\n"}));
  EXPECT_EQ(buffered(w), "thr");
  // Buffer not empty: the lines join the buffer and it is flushed.
  log.calls.clear();
  EXPECT_TRUE(w.write_all(bytes("ee\nfo")).is_ok());
  EXPECT_EQ(log.calls, (Calls{"three\n"}));
  EXPECT_EQ(buffered(w), "fo");
  // Text ending in a line feed leaves nothing buffered.
  log.calls.clear();
  EXPECT_TRUE(w.write_all(bytes("ur\n")).is_ok());
  EXPECT_EQ(log.calls, (Calls{"four\n"}));
  EXPECT_EQ(log.accepted, "one\ntwo\nthree\nfour\n");
}

TEST(LineWriterTest, WriteVectoredWritesTheSlicesUpToTheLastLineAndBuffersTheRest) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> slices;
    Step step;
    usize returned;
    Calls calls;
    std::string left;
  };
  const Case cases[] = {
      {"lines then tail", "", {"ab", "c\n", "de", "", "fg"}, accept_all(), 8, {"v:ab|c\n"}, "defg"},
      {"buffer flushed first", "xy", {"a\n", "b"}, accept_all(), 3, {"xy", "v:a\n"}, "b"},
      {"partial line write", "", {"ab", "c\n", "de"}, accept(3), 3, {"v:ab|c\n"}, ""},
      {"zero line write", "", {"a\n", "de"}, accept(0), 0, {"v:a\n"}, ""},
      // The tail is appended as far as the spare capacity allows; the slice
      // of which nothing fits ends it.
      {"tail beyond capacity",
       "",
       {"a\n", "bcdef", "ghijk", "lm"},
       accept_all(),
       10,
       {"v:a\n"},
       "bcdefghi"},
      // A line feed early in a long slice still counts (word-wise search).
      {"long slice",
       "",
       {"0123\n56789abcdefghij", "k"},
       accept_all(),
       21,
       {"v:0123\n56789abcdefghij"},
       "k"},
      // No line feed: the ordinary buffered vectored write.
      {"no line feed", "", {"ab", "cd"}, accept_all(), 4, {}, "abcd"},
  };
  for (const Case& c : cases) {
    WriterLog log;
    LineWriter<ScriptedWriter> w(8, ScriptedWriter{log, true});
    ASSERT_TRUE(w.buf_writer().write_all(bytes(c.before)).is_ok());
    log.script = {accept_all(), c.step};
    if (c.before.empty()) log.script.pop_front();
    std::vector<io::IoSlice> v = slices_of(c.slices);
    EXPECT_EQ(w.write_vectored(Slice<const io::IoSlice>(v.data(), v.size())).unwrap(), c.returned)
        << c.name;
    EXPECT_EQ(log.calls, c.calls) << c.name;
    EXPECT_EQ(buffered(w), c.left) << c.name;
  }
}

TEST(LineWriterTest, WriteVectoredWithoutLineFeedFlushesACompletedBufferedLine) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(16, ScriptedWriter{log, true});
  ASSERT_TRUE(w.buf_writer().write_all(bytes("done\n")).is_ok());
  std::vector<std::string> parts{"ab", "cd"};  // the slices point into these
  std::vector<io::IoSlice> v = slices_of(parts);
  EXPECT_EQ(w.write_vectored(Slice<const io::IoSlice>(v.data(), v.size())).unwrap(), 4u);
  EXPECT_EQ(log.calls, (Calls{"done\n"}));
  EXPECT_EQ(buffered(w), "abcd");
}

TEST(LineWriterTest, FormattedLinesGoOutAsTheyComplete) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(ScriptedWriter{log});
  ASSERT_TRUE(w.write_fmt(NOLM_FORMAT_ARGS("x = {}\ny = ", 1)).is_ok());
  EXPECT_EQ(log.accepted, "x = 1\n");
  EXPECT_EQ(buffered(w), "y = ");
  EXPECT_TRUE(w.flush().is_ok());
  EXPECT_EQ(log.calls.back(), "flush");
  EXPECT_EQ(log.accepted, "x = 1\ny = ");
}

TEST(LineWriterTest, ReplacingAWriterFlushesTheOldOneFirst) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(16, ScriptedWriter{log});
  ASSERT_EQ(w.write(bytes("pending")).unwrap(), 7u);
  // As at exit: the buffered writer gives way to one that buffers nothing.
  w = LineWriter<ScriptedWriter>(0, ScriptedWriter{log});
  EXPECT_EQ(log.calls, (Calls{"pending"}));
  EXPECT_EQ(w.capacity(), 0u);
  EXPECT_EQ(w.write(bytes("now")).unwrap(), 3u);
  EXPECT_EQ(log.calls, (Calls{"pending", "now"}));
}

TEST(LineWriterTest, DebugAndIntoInner) {
  WriterLog log;
  LineWriter<ScriptedWriter> w(32, ScriptedWriter{log});
  ASSERT_EQ(w.write(bytes("partial")).unwrap(), 7u);
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", w).as_str()),
            "LineWriter { writer: ScriptedWriter, buffer: 7/32 }");
  log.script = {fail()};
  auto r = std::move(w).into_inner();
  ASSERT_TRUE(r.is_err());
  LineWriter<ScriptedWriter> back = std::move(r).unwrap_err().into_inner();
  EXPECT_EQ(buffered(back), "partial");
  ScriptedWriter inner = std::move(back).into_inner().unwrap();
  EXPECT_EQ(inner.log, &log);
  EXPECT_EQ(log.accepted, "partial");
}

}  // namespace
