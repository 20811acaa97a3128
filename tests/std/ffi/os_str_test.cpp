// OS strings, byte strings and WTF-8 strings: their text views, the split
// boundary rule, the conversions and the slicing failure.
#include "std/src/ffi/os_str.h"

#include <gtest/gtest.h>

#include <string>

#include "alloc/src/wtf8.h"
#include "core/src/bstr.h"
#include "core/src/wtf8.h"
#include "lang/prelude.h"
#include "support/panic_message.h"
#include "support/string_writer.h"
#include "support/text.h"

namespace {

using nolm::ByteStr;
using nolm::Slice;
using nolm::Str;
using nolm::u16;
using nolm::u8;
using nolm::alloc::wtf8::Wtf8Buf;
using nolm::core::wtf8::CodePoint;
using nolm::core::wtf8::Wtf8;
using nolm::std::ffi::OsStr;
using nolm::std::ffi::OsString;

// Taking the array by reference lets N be deduced, so zero and invalid bytes need no separate
// length. The result points into the array, which must outlive it.
template <size_t N>
OsStr os(const u8 (&b)[N]) {
  return OsStr::from_bytes(Slice<const u8>(b, N));
}
template <size_t N>
ByteStr bs(const u8 (&b)[N]) {
  return ByteStr(Slice<const u8>(b, N));
}
using nolm_test::text;

TEST(OsStrText, DisplayPadsOnlyTheFinalValidRun) {
  const u8 fo80o[] = {0x66, 0x6F, 0x80, 0x6F};
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", os(fo80o).display()), "fo\xEF\xBF\xBDo");
  // The width applies to the last valid run alone: "o" is padded to 3 with two spaces, and the
  // text before it is written as it is.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>3}]", os(fo80o).display()), "[fo\xEF\xBF\xBD  o]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:3}]", OsStr("").display()), "[   ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>4}]", OsStr("ab").display()), "[  ab]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.1}]", OsStr("ab").display()), "[a]");
  const u8 trailing[] = {'a', 0xFF};
  // No valid text follows the last invalid byte, so there is nothing to pad and the width has no
  // effect.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>4}]", os(trailing).display()), "[a\xEF\xBF\xBD]");
}

TEST(OsStrText, DebugShowsInvalidBytesInUpperCase) {
  const u8 fo80o[] = {0x66, 0x6F, 0x80, 0x6F};
  const u8 ff[] = {0xFF, '\n', '"'};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", os(fo80o)), "\"fo\\x80o\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", os(ff)), "\"\\xFF\\n\\\"\"");
  // Valid characters stay readable, and a single quote is not escaped inside the double quotes.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", OsString::from(Str("é'"))), "\"é'\"");
}

TEST(OsStrBoundary, SplitsInsideACharacterPanic) {
  // "é" is the two bytes C3 A9, so index 1 falls between them.
  EXPECT_EQ(nolm_test::panic_message([] { (void)OsStr("é").slice_encoded_bytes(1, 2); }),
            "byte index 1 is not an OsStr boundary");
  // Index 1 in "aé" lies between two whole characters, so no panic is expected, which
  // panic_message reports as nullopt.
  EXPECT_EQ(nolm_test::panic_message([] { (void)OsStr("aé").slice_encoded_bytes(0, 1); }),
            std::nullopt);
  EXPECT_EQ(nolm_test::panic_message([] { (void)OsStr("ab").slice_encoded_bytes(0, 3); }),
            "mid > len");
  // Invalid bytes around the index: a boundary when either side decides.
  const u8 mixed[] = {0xE2, 0x82, 0xAC, 0xFF, 0xC3, 0xA9};
  // Bytes 0 to 2 are one character, byte 3 is invalid, and bytes 4 and 5 are "é". Index 3 passes
  // because a whole character ends there, and index 4 because one starts there. Indexes 5 and 1
  // lie inside a character and have neither.
  const OsStr m = os(mixed);
  EXPECT_EQ(nolm_test::panic_message([&] { m.as_inner().check_public_boundary(3); }), std::nullopt);
  EXPECT_EQ(nolm_test::panic_message([&] { m.as_inner().check_public_boundary(4); }), std::nullopt);
  EXPECT_EQ(nolm_test::panic_message([&] { m.as_inner().check_public_boundary(5); }),
            "byte index 5 is not an OsStr boundary");
  EXPECT_EQ(nolm_test::panic_message([&] { m.as_inner().check_public_boundary(1); }),
            "byte index 1 is not an OsStr boundary");
}

TEST(OsStrConversions, StrictTextCaseMappingAndOwnership) {
  // 0xC3 opens a two-byte character but "z" cannot continue it, so only the first byte is valid
  // text.
  const u8 bad[] = {'A', 0xC3, 'z'};
  EXPECT_TRUE(os(bad).try_into_str().is_err());
  EXPECT_EQ(os(bad).try_into_str().error().valid_up_to(), 1u);
  EXPECT_TRUE(os(bad).to_str().is_none());
  EXPECT_EQ(OsStr("ok").try_into_str().value(), Str("ok"));
  // Case mapping changes ASCII letters only; the stray 0xC3 passes through untouched.
  EXPECT_EQ(text(os(bad).to_ascii_lowercase().as_bytes()), "a\xC3z");
  EXPECT_EQ(text(os(bad).to_ascii_uppercase().as_bytes()), "A\xC3Z");
  EXPECT_TRUE(OsStr("MiXed").eq_ignore_ascii_case("mixED"));

  OsString grown = OsString::with_capacity(64);
  grown.push("abc");
  auto boxed = std::move(grown).into_boxed_os_str();
  EXPECT_EQ(text(boxed.as_os_str().as_bytes()), "abc");
  OsString back = std::move(boxed).into_os_string();
  // Boxing gives up the spare room of the 64-byte buffer, so the string that comes back has
  // capacity for just its 3 bytes.
  EXPECT_EQ(back.capacity(), 3u);
  EXPECT_EQ(back, Str("abc"));

  // This local hides the helper of the same name, which is why the last check spells out
  // nolm_test::text.
  auto text = OsString::from(Str("héllo")).into_string();
  ASSERT_TRUE(text.is_ok());
  EXPECT_EQ(text.value(), Str("héllo"));
  auto refused = OsString::from(os(bad)).into_string();
  ASSERT_TRUE(refused.is_err());
  // A refused conversion hands the original bytes back, so the caller loses nothing.
  EXPECT_EQ(nolm_test::text(refused.error().as_bytes()), "A\xC3z");
}

TEST(OsStrConversions, OsStringIsATextWriter) {
  OsString out = OsString::from(Str(">"));
  // The formatted text is appended after the ">" already in the string.
  ASSERT_TRUE(
      nolm::core::fmt::write(nolm::core::fmt::as_write(out), NOLM_FORMAT_ARGS("{}-{:?}", 7, U'é'))
          .is_ok());
  EXPECT_EQ(out, Str(">7-'é'"));
}

TEST(ByteStrText, DisplayPadsOnlyWithAnExplicitAlignment) {
  const u8 a_ff[] = {0x61, 0xFF};
  // A width without an alignment is ignored here, while OsStr's display pads in that case.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:4}]", ByteStr(Str("ab"))), "[ab]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>4}]", ByteStr(Str("ab"))), "[  ab]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<4}]", ByteStr(Str("ab"))), "[ab  ]");
  // Padding counts characters, with the replacement character as one: two of them in a width of 5
  // leave three spaces, one before and two after.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:^5}]", bs(a_ff)), "[ a\xEF\xBF\xBD  ]");
  // "é" counts as one despite its two bytes, so five fill characters remain, and the odd one goes
  // to the right.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:*^6}]", ByteStr(Str("é"))), "[**é***]");
}

TEST(ByteStrText, DebugEscapesBytesInLowerCase) {
  const u8 quote_nul_ff[] = {0x27, 0x00, 0xFF};
  // Byte strings escape the single quote and use lower-case hex digits, both unlike OsStr.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", bs(quote_nul_ff)), "\"\\'\\0\\xff\"");
  const u8 controls[] = {'\t', 0x01, 0x7F, '\\', 0xC3, 0xA9};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", bs(controls)), "\"\\t\\x01\\x7f\\\\é\"");
  // The character is valid UTF-8 but invisible, so it is shown by its code point and not as single
  // bytes.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ByteStr(Str("\u200b"))), "\"\\u{200b}\"");
}

TEST(Wtf8Strings, FromWideKeepsLoneSurrogates) {
  const u16 lone[] = {0xD800, 0x0041};
  // 0xD800 has no trail unit after it, so it is stored as a surrogate in three bytes, which strict
  // UTF-8 does not allow.
  Wtf8Buf w = Wtf8Buf::from_wide(Slice<const u16>(lone, 2));
  EXPECT_EQ(text(w.as_bytes()),
            "\xED\xA0\x80"
            "A");
  EXPECT_FALSE(w.is_known_utf8());
  EXPECT_EQ(nolm::alloc::wtf8::to_string_lossy(w.as_slice()), Str("\uFFFDA"));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", w), "\"\\u{d800}A\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>4}]", w), "[\uFFFDA]");  // no padding with surrogates
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>4}]", Wtf8("ab")), "[  ab]");

  // A pair becomes one character; the wide form gives the units back.
  const u16 units[] = {0xD83D, 0xDE00, 0xDC00, 0x00E9, 0xDBFF};
  // 0xD83D and 0xDE00 combine into U+1F600. 0xDC00 comes after a finished pair and 0xDBFF has
  // nothing after it, so both stay alone.
  Wtf8Buf mixed = Wtf8Buf::from_wide(Slice<const u16>(units, 5));
  EXPECT_EQ(text(mixed.as_bytes()), "\xF0\x9F\x98\x80\xED\xB0\x80\xC3\xA9\xED\xAF\xBF");
  auto wide = mixed.as_slice().encode_wide();
  // The surrogate pair is split again, so all five units come back in their order.
  for (u16 u : units) EXPECT_EQ(wide.next(), nolm::Option<u16>(u));
  EXPECT_TRUE(wide.next().is_none());
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", mixed.as_slice().code_points()),
            "[U+1F600, U+DC00, U+00E9, U+DBFF]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Wtf8("a\U0001F600").encode_wide()), "[97, 55357, 56832]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", mixed), "\"\U0001F600\\u{dc00}é\\u{dbff}\"");
}

TEST(Wtf8Strings, ConversionsToText) {
  const u16 lone[] = {0x61, 0xDC01, 0x62};
  Wtf8Buf w = Wtf8Buf::from_wide(Slice<const u16>(lone, 3));
  // into_string consumes its buffer, so it gets a copy; w is still needed for the comparisons
  // below.
  auto refused = Wtf8Buf(w).into_string();
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error(), w);
  EXPECT_EQ(Wtf8Buf(w).into_string_lossy(), Str("a\uFFFDb"));
  auto ok = Wtf8Buf::from_str("plain").into_string();
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.value(), Str("plain"));
  // Unknown-UTF-8 bytes without surrogates still convert.
  EXPECT_TRUE(Wtf8Buf::from_bytes_unchecked(nolm::Vec<u8>::from(Str("x"))).into_string().is_ok());

  // Pushing a trail surrogate after a lead one joins them.
  Wtf8Buf joined;
  // Each surrogate alone takes three bytes; joined they must become the four bytes of one
  // character, or the buffer would hold a split pair.
  joined.push(CodePoint::from_u32_unchecked(0xD83D));
  joined.push(CodePoint::from_u32_unchecked(0xDE00));
  EXPECT_EQ(text(joined.as_bytes()), "\xF0\x9F\x98\x80");
  Wtf8Buf unjoined;
  // The unchecked push appends without looking at what came before, so the two halves stay apart
  // at 3 + 3 = 6 bytes and each becomes its own replacement character.
  unjoined.push_code_point_unchecked(CodePoint::from_u32_unchecked(0xD83D));
  unjoined.push_code_point_unchecked(CodePoint::from_u32_unchecked(0xDE00));
  EXPECT_EQ(unjoined.len(), 6u);
  EXPECT_EQ(std::move(unjoined).into_string_lossy(), Str("\uFFFD\uFFFD"));
  unjoined.clear();
  // An emptied buffer holds no surrogates, so it counts as known UTF-8 again.
  EXPECT_TRUE(unjoined.is_known_utf8());

  // w holds a lone surrogate, so these copies also show that shared and boxed storage keeps it
  // unchanged.
  auto rc = nolm::alloc::wtf8::into_rc(w.as_slice());
  auto arc = nolm::alloc::wtf8::into_arc(w.as_slice());
  EXPECT_EQ(rc->as_wtf8(), w.as_slice());
  EXPECT_EQ(arc->as_wtf8(), w.as_slice());
  EXPECT_EQ(Wtf8Buf::from_box(nolm::alloc::wtf8::to_owned(w.as_slice()).into_box()), w);
}

TEST(Wtf8Strings, SlicingOffACodePointBoundaryPanics) {
  const Wtf8 w("aé");
  EXPECT_EQ(text(w.slice(1, 3).as_bytes()), "é");
  // Index 2 falls inside "é", which covers bytes 1 and 2; the message names both ends without
  // saying which one is wrong.
  EXPECT_EQ(nolm_test::panic_message([&] { (void)w.slice(0, 2); }),
            "index 0 and/or 2 in `\"aé\"` do not lie on character boundary");
  // Index 2 is no boundary either, so this message shows that the order of the ends is checked
  // first.
  EXPECT_EQ(nolm_test::panic_message([&] { (void)w.slice(2, 1); }),
            "assertion failed: begin <= end");
}

}  // namespace
