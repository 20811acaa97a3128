// The provided reading operations: reading to end with probe reads and
// adaptive request sizes, exact reads, and reading into text.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/scripted_streams.h"
#include "std/src/io/traits.h"

namespace {

using nolm::None;
using nolm::Option;
using nolm::Slice;
using nolm::Some;
using nolm::u8;
using nolm::usize;
using nolm::Vec;
using nolm::alloc::string::String;
using nolm_test::fail;
using nolm_test::give;
using nolm_test::ScriptedReader;
using nolm_test::text;
namespace io = nolm::std::io;

io::Result<usize> read_with_hint(ScriptedReader& r, Vec<u8>& v, Option<usize> hint) {
  return io::default_read_to_end(io::ReadBufRef::of(r), v, hint);
}

TEST(ReadToEnd, EmptyStreamIntoUnallocatedVectorIsOneProbeAndNoAllocation) {
  ScriptedReader r("");
  Vec<u8> v;
  EXPECT_EQ(r.read_to_end(v).unwrap(), 0u);
  EXPECT_EQ(r.requests, (std::vector<usize>{32}));
  EXPECT_EQ(v.capacity(), 0u);
}

TEST(ReadToEnd, ExactlyFullVectorEndsWithAProbeAndDoesNotGrow) {
  const std::string data(100, 'x');
  ScriptedReader r(data);
  Vec<u8> v = Vec<u8>::with_capacity(100);
  EXPECT_EQ(r.read_to_end(v).unwrap(), 100u);
  EXPECT_EQ(r.requests, (std::vector<usize>{100, 32}));
  EXPECT_EQ(v.capacity(), 100u);
  EXPECT_EQ(text(v), data);

  // Already full when called: only the probe.
  ScriptedReader again("");
  EXPECT_EQ(again.read_to_end(v).unwrap(), 0u);
  EXPECT_EQ(again.requests, (std::vector<usize>{32}));
  EXPECT_EQ(v.capacity(), 100u);
}

TEST(ReadToEnd, AppendsAfterExistingBytesAndGrowsFromProbes) {
  ScriptedReader r(std::string(1000, 'b'));
  Vec<u8> v = Vec<u8>::from(nolm::Str("aaa"));
  EXPECT_EQ(r.read_to_end(v).unwrap(), 1000u);
  EXPECT_EQ(text(v), "aaa" + std::string(1000, 'b'));
  // The first request is a probe (fewer than 32 bytes spare).
  EXPECT_EQ(r.requests.front(), 32u);
}

// Full reads double the request size once it reaches the limit.
TEST(ReadToEnd, FullReadsDoubleTheRequestSize) {
  const usize cap = usize(1) << 20;
  ScriptedReader r(std::string(cap, 'z'));
  Vec<u8> v = Vec<u8>::with_capacity(cap);
  EXPECT_EQ(r.read_to_end(v).unwrap(), cap);
  EXPECT_EQ(r.requests,
            (std::vector<usize>{8192, 16384, 32768, 65536, 131072, 262144, 524288, 8192, 32}));
  EXPECT_EQ(v.capacity(), cap);
}

// Two short reads in a row from a reader that initialises nothing lift the
// limit: the third request is all the spare capacity.
TEST(ReadToEnd, TwoShortReadsLiftTheLimit) {
  const usize cap = usize(1) << 20;
  ScriptedReader r(std::string(5000, 'q'), {give(1000), give(1000)});
  Vec<u8> v = Vec<u8>::with_capacity(cap);
  EXPECT_EQ(r.read_to_end(v).unwrap(), 5000u);
  ASSERT_GE(r.requests.size(), 3u);
  EXPECT_EQ(r.requests[0], 8192u);
  EXPECT_EQ(r.requests[1], 8192u);
  EXPECT_EQ(r.requests[2], cap - 2000);

  // One short read alone keeps the limit.
  ScriptedReader once(std::string(20000, 'q'), {give(1000)});
  Vec<u8> w = Vec<u8>::with_capacity(cap);
  EXPECT_EQ(once.read_to_end(w).unwrap(), 20000u);
  EXPECT_EQ(once.requests[1], 8192u);

  // A full read in between restarts the run: short, full (which also
  // doubles the limit), short keeps the doubled limit.
  ScriptedReader broken_run(std::string(60000, 'q'), {give(1000), give(~usize(0)), give(1000)});
  Vec<u8> x = Vec<u8>::with_capacity(cap);
  EXPECT_EQ(broken_run.read_to_end(x).unwrap(), 60000u);
  ASSERT_GE(broken_run.requests.size(), 4u);
  EXPECT_EQ(std::vector<usize>(broken_run.requests.begin(), broken_run.requests.begin() + 4),
            (std::vector<usize>{8192, 8192, 16384, 16384}));
}

// A full vector grows to the larger of twice its capacity and its
// capacity plus 32; probe reads append into amortised growth.
TEST(ReadToEnd, FullVectorGrowsToTwiceOrPlus32) {
  struct Case {
    usize start_cap;
    usize stream_len;
    std::vector<usize> requests;
    usize end_cap;
  };
  const Case cases[] = {
      // Probe into 32, then +32 (= twice) to 64 and 128.
      {0, 100, {32, 32, 64, 28}, 128},
      // Exactly full at 100: the probe's 32 bytes grow it to 200, then
      // twice 200 beats 200 + 32.
      {100, 300, {100, 32, 68, 200, 100}, 400},
  };
  for (const Case& c : cases) {
    ScriptedReader r(std::string(c.stream_len, 'g'));
    Vec<u8> v = Vec<u8>::with_capacity(c.start_cap);
    EXPECT_EQ(r.read_to_end(v).unwrap(), c.stream_len) << c.start_cap;
    EXPECT_EQ(r.requests, c.requests) << c.start_cap;
    EXPECT_EQ(v.capacity(), c.end_cap) << c.start_cap;
  }
}

// A reader that zeroes its whole buffer before reading (as the provided
// `read_buf` does) is told which spare bytes it already wrote, so every
// spare byte is zeroed at most once per allocation even when the request
// size is unlimited and the reads are short.
TEST(ReadToEnd, SpareBytesAreZeroedOncePerAllocation) {
  struct Trickle : io::Read<Trickle> {
    usize left = 200000;
    usize zeroed = 0;
    usize largest_request = 0;
    io::Result<usize> read(Slice<u8>) { return nolm::Ok(usize(0)); }
    io::Result<nolm::Unit> read_buf(io::BorrowedCursor& c) {
      if (c.capacity > largest_request) largest_request = c.capacity;
      zeroed += c.capacity - c.init;
      __builtin_memset(c.buf + c.init, 0, c.capacity - c.init);
      c.init = c.capacity;
      usize n = c.unfilled_len() < 100 ? c.unfilled_len() : 100;
      if (n > left) n = left;
      __builtin_memset(c.unfilled_ptr(), 't', n);
      c.advance(n);
      left -= n;
      return nolm::Ok();
    }
  } r;
  Vec<u8> v;
  EXPECT_EQ(r.read_to_end(v).unwrap(), 200000u);
  // The short reads lifted the request limit ...
  EXPECT_GT(r.largest_request, 8192u);
  // ... and all the zeroing together is within the sizes of the blocks.
  EXPECT_LE(r.zeroed, 2 * v.capacity());
}

TEST(ReadToEnd, HintSetsTheRequestLimitAndDisablesAdapting) {
  struct Case {
    usize hint;
    std::vector<usize> requests;
  };
  // 20000 bytes into 20000 bytes of capacity. The limit is hint + 1024
  // rounded up to a multiple of 8192; full reads never raise it.
  const Case cases[] = {
      {7168, {8192, 8192, 3616, 32}},              // 8192 exactly
      {7169, {16384, 3616, 32}},                   // 8193 rounds up to 16384
      {20000, {20000, 32}},                        // the exact size: one request and the end probe
      {~usize(0) - 1023, {8192, 8192, 3616, 32}},  // overflows: stays 8192
      {~usize(0) - 1024, {8192, 8192, 3616, 32}},  // only the rounding overflows: 8192
      {15360, {16384, 3616, 32}},                  // 16384 exactly: kept as it is
      // The largest multiple of 8192 left as it is: no limit in practice.
      {~usize(0) - 8191 - 1024, {20000, 32}},
  };
  for (const Case& c : cases) {
    ScriptedReader r(std::string(20000, 'h'));
    Vec<u8> v = Vec<u8>::with_capacity(20000);
    EXPECT_EQ(read_with_hint(r, v, Some(c.hint)).unwrap(), 20000u) << c.hint;
    EXPECT_EQ(r.requests, c.requests) << c.hint;
  }
}

TEST(ReadToEnd, HugeHintNeverAdapts) {
  // Every request of a long stream stays at or below 8192 bytes, and short
  // reads do not lift the limit either.
  ScriptedReader r(std::string(300000, 'g'), {give(100), give(100), give(100)});
  Vec<u8> v;
  EXPECT_EQ(read_with_hint(r, v, Some(~usize(0) - 1000)).unwrap(), 300000u);
  for (usize n : r.requests) EXPECT_LE(n, 8192u);
  EXPECT_EQ(text(v), std::string(300000, 'g'));
}

TEST(ReadToEnd, HintZeroProbesFirstAndKeepsTheLimit) {
  ScriptedReader empty("");
  Vec<u8> v;
  EXPECT_EQ(read_with_hint(empty, v, Some(usize(0))).unwrap(), 0u);
  EXPECT_EQ(empty.requests, (std::vector<usize>{32}));
  EXPECT_EQ(v.capacity(), 0u);

  ScriptedReader big(std::string(200000, 'k'));
  Vec<u8> w;
  EXPECT_EQ(read_with_hint(big, w, Some(usize(0))).unwrap(), 200000u);
  EXPECT_EQ(big.requests.front(), 32u);
  usize largest = 0;
  for (usize n : big.requests) largest = n > largest ? n : largest;
  EXPECT_EQ(largest, 8192u);

  // A non-zero hint does not probe first when capacity is short; the first
  // request is the probe of the still-full vector.
  ScriptedReader hinted("abc");
  Vec<u8> x;
  EXPECT_EQ(read_with_hint(hinted, x, Some(usize(3))).unwrap(), 3u);
  EXPECT_EQ(text(x), "abc");
}

TEST(ReadToEnd, InterruptedReadsAreRetriedAndOtherErrorsKeepTheData) {
  ScriptedReader r("0123456789", {fail(EINTR), give(4), fail(EINTR), give(3), fail(EIO)});
  Vec<u8> v = Vec<u8>::with_capacity(64);
  auto result = r.read_to_end(v);
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().raw_os_error(), Some(EIO));
  EXPECT_EQ(text(v), "0123456");

  ScriptedReader probing("xyz", {fail(EINTR)});
  Vec<u8> w;
  EXPECT_EQ(probing.read_to_end(w).unwrap(), 3u);
  EXPECT_EQ(text(w), "xyz");
}

TEST(ReadToEnd, GrowthFailureIsOutOfMemory) {
  // A vector that claims a capacity so large that doubling it overflows:
  // growing fails without allocating. Its bytes are never touched.
  nolm::u8* block = static_cast<nolm::u8*>(::malloc(64));
  const usize huge = usize(1) << 62;
  Vec<u8> v = Vec<u8>::from_raw_parts(block, huge, huge);
  ScriptedReader r("more data");
  auto result = r.read_to_end(v);
  usize len = 0, cap = 0;
  ::free(v.into_raw_parts(&len, &cap));
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind(), io::ErrorKind::OutOfMemory);
  EXPECT_EQ(result.error().form(), io::error::ErrorForm::Simple);
  EXPECT_EQ(len, huge);
}

TEST(ReadToString, AnUnwindingReadLeavesTheTextAsItWas) {
  struct Panicking : io::Read<Panicking> {
    io::Result<usize> read(Slice<u8>) { return nolm::Ok(usize(0)); }
    io::Result<usize> read_to_end(Vec<u8>& v) {
      v.extend_from_slice(nolm_test::bytes("partial"));
      nolm::core::panicking::panic("reader failed");
    }
  };
  Panicking p;
  String text = String::from(nolm::Str("kept"));
  EXPECT_EQ(nolm_test::panic_text([&] { (void)p.read_to_string(text); }), "reader failed");
  EXPECT_EQ(nolm_test::text(text), "kept");
}

TEST(ReadExact, EndOfStreamFailsAndLeavesWhatWasRead) {
  ScriptedReader r("abcd", {give(2), fail(EINTR)});
  std::string buf(10, '.');
  auto result = r.read_exact(nolm_test::mut_bytes(buf));
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind(), io::ErrorKind::UnexpectedEof);
  EXPECT_EQ(nolm_test::display(result.error()), "failed to fill whole buffer");
  EXPECT_EQ(buf, "abcd......");

  ScriptedReader exact("abcdef", {give(1), fail(EINTR), give(2)});
  std::string got(6, '.');
  EXPECT_TRUE(exact.read_exact(nolm_test::mut_bytes(got)).is_ok());
  EXPECT_EQ(got, "abcdef");

  ScriptedReader broken("abcdef", {give(1), fail(EBADF)});
  EXPECT_EQ(broken.read_exact(nolm_test::mut_bytes(got)).unwrap_err().raw_os_error(), Some(EBADF));
}

TEST(ReadBufExact, FillsTheCursorOrFailsAtEndOfStream) {
  u8 storage[8];
  io::BorrowedCursor cursor = io::BorrowedCursor::over(storage, 8);
  ScriptedReader r("abcdefghij", {give(3), fail(EINTR)});
  EXPECT_TRUE(r.read_buf_exact(cursor).is_ok());
  EXPECT_EQ(cursor.filled, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 8), "abcdefgh");

  io::BorrowedCursor short_cursor = io::BorrowedCursor::over(storage, 8);
  ScriptedReader few("xy");
  auto result = few.read_buf_exact(short_cursor);
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(nolm_test::display(result.error()), "failed to fill whole buffer");
  EXPECT_EQ(short_cursor.filled, 2u);
}

TEST(ReadToString, KeepsValidTextAndRestoresTheTextOnInvalidBytes) {
  struct Case {
    const char* stream;
    std::deque<nolm_test::Step> script;
    const char* text_after;
    const char* error;  // Display of the error, or null for success
  };
  const Case cases[] = {
      {"caf\xc3\xa9", {}, "old caf\xc3\xa9", nullptr},
      {"ok \xff\xfe", {}, "old ", "stream did not contain valid UTF-8"},
      // A character cut by end of stream is invalid too.
      {"\xe2\x82", {}, "old ", "stream did not contain valid UTF-8"},
      // Valid bytes before a failure stay; the failure is returned.
      {"good", {give(4), fail(EIO)}, "old good", "Input/output error (os error 5)"},
      // Invalid bytes before a failure go; the read's own error is returned.
      {"\xff", {give(1), fail(EIO)}, "old ", "Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    ScriptedReader r(c.stream, c.script);
    String text = String::from(nolm::Str("old "));
    auto result = r.read_to_string(text);
    EXPECT_EQ(nolm_test::text(text), c.text_after) << c.stream;
    if (c.error == nullptr) {
      EXPECT_EQ(std::move(result).unwrap(), __builtin_strlen(c.stream));
    } else {
      ASSERT_TRUE(result.is_err()) << c.stream;
      EXPECT_EQ(nolm_test::display(result.error()), c.error);
    }
  }
}

TEST(ReadToString, UsesTheStreamsOwnReadToEnd) {
  // A reader whose read_to_end hands out a fixed text: read_to_string goes
  // through it, not through `read`.
  struct Fixed : io::Read<Fixed> {
    int reads = 0;
    io::Result<usize> read(Slice<u8>) {
      ++reads;
      return nolm::Ok(usize(0));
    }
    io::Result<usize> read_to_end(Vec<u8>& v) {
      v.extend_from_slice(nolm_test::bytes("from read_to_end"));
      return nolm::Ok(usize(16));
    }
  };
  Fixed f;
  String text;
  EXPECT_EQ(f.read_to_string(text).unwrap(), 16u);
  EXPECT_EQ(nolm_test::text(text), "from read_to_end");
  EXPECT_EQ(f.reads, 0);
}

TEST(ReadVectored, DefaultReadsIntoTheFirstNonEmptyBuffer) {
  ScriptedReader r("hello");
  std::string a, b(3, '.'), c(3, '.');
  io::IoSliceMut bufs[] = {io::IoSliceMut(nolm_test::mut_bytes(a)),
                           io::IoSliceMut(nolm_test::mut_bytes(b)),
                           io::IoSliceMut(nolm_test::mut_bytes(c))};
  EXPECT_FALSE(r.is_read_vectored());
  EXPECT_EQ(r.read_vectored(Slice<io::IoSliceMut>(bufs, 3)).unwrap(), 3u);
  EXPECT_EQ(b, "hel");
  EXPECT_EQ(c, "...");
}

}  // namespace
