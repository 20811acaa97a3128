// Character boundaries, checked slicing and its panic messages, and the
// encoders' buffer checks.
#include "core/src/str/str.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "core/src/str/encode.h"
#include "lang/prelude.h"
#include "support/no_unwind.h"

namespace {

using nolm::Slice;
using nolm::Str;
using nolm::u16;
using nolm::u8;
using nolm::usize;

// Checks which offsets of a Str are character boundaries, that valid ranges give a view of the
// same bytes, and that bad ranges and short encoder buffers abort with a given message. Most cases
// use this six-byte text, in which offset 2 is the only one inside a character. The aborting cases
// are gtest death tests: the statement runs in a child process that must die by SIGABRT, and its
// error output is matched against a regular expression. That is why parentheses, brackets and plus
// signs in the expected messages are escaped.
const Str kHello = "h\xC3\xA9llo";  // héllo: é is bytes 1..3

TEST(StrBoundaries, KnowsWhereCharactersStart) {
  // Offset 6 is the length and counts as a boundary; offset 7 lies past the end and does not.
  const bool want[] = {true, true, false, true, true, true, true, false};
  for (usize i = 0; i < 8; ++i) EXPECT_EQ(kHello.is_char_boundary(i), want[i]) << i;
  // Offset 2 is inside é, so it moves back to 1, where é starts. An offset past the end, such as
  // 99 below, gives the length instead.
  EXPECT_EQ(kHello.floor_char_boundary(2), 1u);
  EXPECT_EQ(kHello.floor_char_boundary(3), 3u);
  EXPECT_EQ(kHello.floor_char_boundary(99), kHello.len);
  EXPECT_TRUE(Str().is_char_boundary(0));
  EXPECT_FALSE(Str().is_char_boundary(1));
}

TEST(StrSlice, ReturnsTheViewForValidRanges) {
  EXPECT_EQ(kHello.slice(1, 3), Str("\xC3\xA9"));
  EXPECT_EQ(kHello.slice(0, 0), Str(""));
  // A range that begins and ends at the length is valid and empty.
  EXPECT_EQ(kHello.slice(6, 6), Str(""));
  EXPECT_EQ(kHello.slice_from(3), Str("llo"));
  EXPECT_EQ(kHello.slice_to(3), Str("h\xC3\xA9"));
  // The last offset is included, so 0 to 2 means the bytes 0..3, and it is 3 that has to be a
  // boundary.
  EXPECT_EQ(kHello.slice_inclusive(0, 2), Str("h\xC3\xA9"));
  // Equal pointers show that the slice refers to the original bytes and is not a copy.
  EXPECT_EQ(kHello.slice(3, 5).ptr, kHello.ptr + 3);
}

// The panic report is "panicked at FILE:LINE:COL:\nMESSAGE\n"; the file is
// the caller's.
#define EXPECT_SLICE_PANIC(stmt, message)                          \
  EXPECT_EXIT(nolm_test::without_unwinding([&] { (void)(stmt); }), \
              testing::KilledBySignal(SIGABRT),                    \
              std::string("panicked at [^\n]*str_test.cpp:[0-9]+:[0-9]+:\n") + (message) + "\n")

TEST(StrSliceDeathTest, IndexInsideACharacterNamesTheCharacter) {
  EXPECT_SLICE_PANIC(kHello.slice(0, 2),
                     "byte index 2 is not a char boundary; it is inside 'é' \\(bytes 1..3\\) of "
                     "`héllo`");
  // Here the begin is the bad index, while in the case above it was the end. Both reports name the
  // same character.
  EXPECT_SLICE_PANIC(kHello.slice(2, 3),
                     "byte index 2 is not a char boundary; it is inside 'é' \\(bytes 1..3\\) of "
                     "`héllo`");
  EXPECT_SLICE_PANIC(Str("a\xF0\x9F\x98\x80").slice_from(3),
                     "byte index 3 is not a char boundary; it is inside '😀' \\(bytes 1..5\\) of "
                     "`a😀`");
}

TEST(StrSliceDeathTest, OutOfBoundsNamesTheIndex) {
  EXPECT_SLICE_PANIC(kHello.slice(3, 10), "byte index 10 is out of bounds of `héllo`");
  // Both indexes are too large and also reversed. The report names 11, so bounds are tested before
  // order, and the begin before the end.
  EXPECT_SLICE_PANIC(kHello.slice(11, 10), "byte index 11 is out of bounds of `héllo`");
  EXPECT_SLICE_PANIC(kHello.slice_to(7), "byte index 7 is out of bounds of `héllo`");
}

TEST(StrSliceDeathTest, ReversedRangeNamesBothEnds) {
  // Offset 2 is also inside é, yet the report is about the order, so that is tested before the
  // boundaries.
  EXPECT_SLICE_PANIC(kHello.slice(4, 2), "begin <= end \\(4 <= 2\\) when slicing `héllo`");
}

TEST(StrSliceDeathTest, InclusiveRangeToTheLargestOffset) {
  // The exclusive end would be the given offset plus one, which wraps to 0 for the largest usize,
  // so this case has a message of its own.
  EXPECT_SLICE_PANIC(kHello.slice_inclusive(0, static_cast<usize>(-1)),
                     "attempted to index str up to maximum usize");
}

// Long texts are shown as their first 256 bytes, or less where that would
// cut a character, followed by "[...]".
TEST(StrSliceDeathTest, LongTextsAreCutAtACharacterBoundary) {
  static const std::string plain(300, 'a');
  const Str p(plain.data(), plain.size());
  // The text has 300 bytes, so 301 is the first end that is out of bounds.
  EXPECT_SLICE_PANIC(p.slice(0, 301), "byte index 301 is out of bounds of `" +
                                          std::string(256, 'a') + "`\\[\\.\\.\\.\\]");

  // 255 ASCII bytes and then "é" at bytes 255..257: the cut backs off to 255.
  static const std::string wide = std::string(255, 'b') + "\xC3\xA9" + std::string(43, 'c');
  const Str w(wide.data(), wide.size());
  // Byte 256 is the second byte of é, so one character causes both the error and the shorter cut.
  EXPECT_SLICE_PANIC(w.slice(256, 257),
                     "byte index 256 is not a char boundary; it is inside 'é' \\(bytes "
                     "255..257\\) of `" +
                         std::string(255, 'b') + "`\\[\\.\\.\\.\\]");

  // Exactly 256 bytes: nothing is cut, no marker.
  static const std::string exact(256, 'd');
  const Str e(exact.data(), exact.size());
  EXPECT_SLICE_PANIC(e.slice(5, 3),
                     "begin <= end \\(5 <= 3\\) when slicing `" + std::string(256, 'd') + "`");
}

TEST(StrSliceDeathTest, CompileTimeVariantHasTheFixedMessage) {
  // The expression accepts any file name, because the location is passed in explicitly. The fixed
  // message names neither the indexes nor the text.
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                nolm::core::str::slice_error_fail_ct(kHello, 0, 2, nolm::Location::caller());
              }),
              testing::KilledBySignal(SIGABRT), "panicked at [^\n]*:\nfailed to slice string\n");
}

TEST(EncodeRaw, WritesTheEncodingAtTheStartOfTheBuffer) {
  using nolm::core::char_::methods::encode_utf16_raw;
  using nolm::core::char_::methods::encode_utf8_raw;
  // The fourth byte holds a marker. The encoding below takes three bytes, so a write past it would
  // change the 0xEE.
  u8 buf[4] = {0, 0, 0, 0xEE};
  Slice<u8> out = encode_utf8_raw(0x20AC, Slice<u8>(buf, 4));
  ASSERT_EQ(out.len, 3u);
  EXPECT_EQ(out.ptr, buf);
  EXPECT_EQ(buf[0], 0xE2);
  EXPECT_EQ(buf[1], 0x82);
  EXPECT_EQ(buf[2], 0xAC);
  EXPECT_EQ(buf[3], 0xEE);                                        // untouched
  EXPECT_EQ(encode_utf8_raw(0xD800, Slice<u8>(buf, 3)).len, 3u);  // surrogates encode too

  u16 units[2] = {0, 0};
  // 0x1F600 - 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800, and its lower ten,
  // 0x200, to 0xDC00.
  Slice<u16> pair = encode_utf16_raw(0x1F600, Slice<u16>(units, 2));
  ASSERT_EQ(pair.len, 2u);
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
  // 0xFFFF is the largest value that fits one unit, so a buffer of one is enough.
  EXPECT_EQ(encode_utf16_raw(0xFFFF, Slice<u16>(units, 1)).len, 1u);
  EXPECT_EQ(units[0], 0xFFFF);
}

TEST(EncodeRawDeathTest, ShortBufferPanicsWithTheNeededLength) {
  using nolm::core::char_::methods::encode_utf16_raw;
  using nolm::core::char_::methods::encode_utf8_raw;
  u8 buf[4];
  u16 units[2];
  // The length that counts is the slice's, 2, and not the array's 4. U+20AC needs three bytes.
  EXPECT_EXIT(nolm_test::without_unwinding([&] { encode_utf8_raw(0x20AC, Slice<u8>(buf, 2)); }),
              testing::KilledBySignal(SIGABRT),
              "encode_utf8: need 3 bytes to encode U\\+20AC but buffer has just 2\n");
  // The message pads the code point to at least four hex digits, so 0x41 appears as U+0041.
  EXPECT_EXIT(nolm_test::without_unwinding([&] { encode_utf8_raw(0x41, Slice<u8>(buf, 0)); }),
              testing::KilledBySignal(SIGABRT),
              "encode_utf8: need 1 bytes to encode U\\+0041 but buffer has just 0\n");
  EXPECT_EXIT(
      nolm_test::without_unwinding([&] { encode_utf16_raw(0x1F600, Slice<u16>(units, 1)); }),
      testing::KilledBySignal(SIGABRT),
      "encode_utf16: need 2 bytes to encode U\\+1F600 but buffer has just 1\n");
}

}  // namespace
