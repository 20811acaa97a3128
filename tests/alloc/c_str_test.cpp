// C strings: construction and its errors with their positions, the exact
// sizing of the owned block, ownership transfers, the release rule, and the
// Display and Debug texts.
#include "alloc/src/ffi/c_str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "support/process.h"
#include "support/string_writer.h"

namespace {

using nolm::Slice;
using nolm::Str;
using nolm::u8;
using nolm::usize;
using nolm::Vec;
using nolm::alloc::ffi::CStr;
using nolm::alloc::ffi::CString;
using nolm::alloc::ffi::FromBytesUntilNulError;
using nolm::alloc::ffi::FromBytesWithNulError;
using nolm::alloc::ffi::NulError;
using nolm::alloc::ffi::c_str::FromBytesWithNulErrorKind;

// Copies the bytes into ints, so the expected lists can mix characters and plain numbers.
std::vector<int> ints(Slice<const u8> s) {
  return std::vector<int>(s.begin(), s.end());
}

// N is deduced from the array, so the slice covers every element, including a trailing 0 if the
// array has one.
template <usize N>
Slice<const u8> bytes(const u8 (&a)[N]) {
  return Slice<const u8>(a, N);
}

TEST(CStringNew, CopiesAndTerminates) {
  CString s = CString::new_(Str("hello")).unwrap();
  EXPECT_STREQ(s.as_ptr(), "hello");
  EXPECT_EQ(ints(s.as_bytes_with_nul()), (std::vector<int>{'h', 'e', 'l', 'l', 'o', 0}));
  EXPECT_EQ(s.as_c_str().count_bytes(), 5u);

  CString empty = CString::new_(Str("")).unwrap();
  EXPECT_EQ(ints(empty.as_bytes_with_nul()), (std::vector<int>{0}));
  // A default-constructed string still holds its terminator, just like one built from empty text.
  EXPECT_EQ(ints(CString().as_bytes_with_nul()), (std::vector<int>{0}));
}

TEST(CStringNew, InteriorNulReportsPositionAndGivesAllBytesBack) {
  u8 input[20];
  // Fills the array with 'a' to 't', so the byte cleared at index 17 is the only zero.
  for (usize i = 0; i < 20; ++i) input[i] = static_cast<u8>('a' + i);
  input[17] = 0;
  NulError e = CString::new_(bytes(input)).unwrap_err();
  EXPECT_EQ(e.nul_position(), 17u);
  Vec<u8> back = std::move(e).into_vec();
  // All 20 bytes must come back, including the two after the NUL.
  EXPECT_EQ(ints(back.as_slice()), ints(bytes(input)));
  EXPECT_EQ(back.capacity(), 21u);  // allocated with room for the terminator

  // Positions found by the word-at-a-time search, and the first of several.
  for (usize pos : {0u, 7u, 8u, 15u, 16u, 31u, 39u}) {
    std::string text(40, 'x');
    text[pos] = '\0';
    // A second NUL at the last index catches a search that reports any but the first; for `pos` 39
    // the two coincide. Positions 7 and 8, and 15 and 16, lie on either side of 8-byte boundaries
    // in the text.
    text[39] = '\0';
    // The size is passed explicitly because the text has NULs inside it.
    EXPECT_EQ(CString::new_(Str(text.data(), text.size())).unwrap_err().nul_position(), pos);
  }
}

TEST(CStringNew, FromAVectorReusesItAndGrowsByExactlyOne) {
  Vec<u8> full = Vec<u8>::from(Str("abc"));
  // The test rests on this: with no spare room the terminator forces the block to grow, and the
  // capacity of 4 checked below rules out growth by doubling.
  ASSERT_EQ(full.capacity(), 3u);
  CString s = CString::new_(std::move(full)).unwrap();
  Vec<u8> with_nul = std::move(s).into_bytes_with_nul();
  EXPECT_EQ(ints(with_nul.as_slice()), (std::vector<int>{'a', 'b', 'c', 0}));
  EXPECT_EQ(with_nul.capacity(), 4u);

  NulError e = CString::new_(Vec<u8>{1, 0, 2}).unwrap_err();
  EXPECT_EQ(e.nul_position(), 1u);
  EXPECT_EQ(ints(e.as_bytes()), (std::vector<int>{1, 0, 2}));
}

TEST(CStringFromVecWithNul, AcceptsOnlyATrailingNulAndSizesExactly) {
  Vec<u8> roomy = Vec<u8>::with_capacity(64);
  // The literal's own terminator is the fourth byte, so a length of 4 takes it in.
  roomy.extend_from_slice(Slice<const u8>(reinterpret_cast<const u8*>("abc"), 4));
  CString s = CString::from_vec_with_nul(std::move(roomy)).unwrap();
  EXPECT_STREQ(s.as_ptr(), "abc");
  Vec<u8> block = std::move(s).into_bytes_with_nul();
  EXPECT_EQ(block.len(), 4u);
  // The 64 bytes reserved above must have been trimmed to the length.
  EXPECT_EQ(block.capacity(), 4u);

  // The last byte is a valid terminator, but the NUL at index 1 comes first and decides the error.
  auto interior = CString::from_vec_with_nul(Vec<u8>{'a', 0, 'b', 0}).unwrap_err();
  EXPECT_EQ(interior.kind(), FromBytesWithNulErrorKind::InteriorNul);
  EXPECT_EQ(interior.nul_position(), 1u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", interior),
            "data provided contains an interior nul byte at pos 1");
  EXPECT_EQ(ints(interior.as_bytes()), (std::vector<int>{'a', 0, 'b', 0}));

  auto unterminated = CString::from_vec_with_nul(Vec<u8>{'a', 'b'}).unwrap_err();
  EXPECT_EQ(unterminated.kind(), FromBytesWithNulErrorKind::NotNulTerminated);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", unterminated), "data provided is not nul terminated");
  EXPECT_EQ(ints(std::move(unterminated).into_bytes().as_slice()), (std::vector<int>{'a', 'b'}));
  // An empty vector has no last byte to be a NUL, so it counts as unterminated.
  EXPECT_EQ(CString::from_vec_with_nul(Vec<u8>()).unwrap_err().kind(),
            FromBytesWithNulErrorKind::NotNulTerminated);
}

TEST(CStringOwnership, RawRoundTripAndByteVectors) {
  CString s = CString::new_(Str("round")).unwrap();
  // The address is noted before the transfer to show that `into_raw` hands over the same block and
  // not a copy.
  const char* block = s.as_ptr();
  char* raw = std::move(s).into_raw();
  EXPECT_EQ(raw, block);
  raw[0] = 'R';  // C code may edit in place
  // Only a pointer is handed back, yet the length must come out as five letters plus the
  // terminator. The edit above swaps one nonzero byte for another, so it does not change where the
  // text ends.
  CString back = CString::from_raw(raw);
  EXPECT_STREQ(back.as_ptr(), "Round");
  EXPECT_EQ(back.as_bytes_with_nul().len, 6u);

  Vec<u8> without = std::move(back).into_bytes();
  EXPECT_EQ(ints(without.as_slice()), (std::vector<int>{'R', 'o', 'u', 'n', 'd'}));
  // Dropping the terminator shortens the length to 5 but keeps the block, so the capacity remains
  // 6.
  EXPECT_EQ(without.capacity(), 6u);

  // The input has no terminator; the comparison below holds only if the call adds one.
  CString unchecked = CString::from_vec_unchecked(Vec<u8>{'o', 'k'});
  EXPECT_STREQ(unchecked.as_ptr(), "ok");
  CString copy = unchecked;
  // Copying must give the new string its own block, with equal content.
  EXPECT_NE(copy.as_ptr(), unchecked.as_ptr());
  EXPECT_EQ(copy, unchecked);
  CString owned = copy.as_c_str().to_owned();
  EXPECT_EQ(ints(owned.as_bytes_with_nul()), (std::vector<int>{'o', 'k', 0}));
}

// What the block holds at the moment it is freed is observed by a fixture
// with its own deallocation entry point.
TEST(CStringOwnership, ReleaseZeroesTheFirstByteBeforeFreeing) {
  nolm_test::RunResult r = nolm_test::run_fixture("alloc_calls", {.args = {"c-string-release"}});
  // Stops here if the fixture fails, so its error output is shown and not just a mismatch of the
  // text below.
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.out, "deallocs 1, size 6, bytes 00 65\n");  // "hello\0" with 'h' cleared
}

TEST(CStrFromBytes, WithNulNeedsTheFirstNulLast) {
  const u8 ok[] = {'a', 'b', 0};
  CStr c = CStr::from_bytes_with_nul(bytes(ok)).unwrap();
  EXPECT_EQ(c.count_bytes(), 2u);
  // The result borrows: it points at the array itself.
  EXPECT_EQ(c.as_ptr(), reinterpret_cast<const char*>(ok));

  auto empty = CStr::from_bytes_with_nul(Slice<const u8>()).unwrap_err();
  EXPECT_EQ(empty, FromBytesWithNulError::not_nul_terminated());
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", empty), "data provided is not nul terminated");

  // This input has a NUL inside and also lacks a final one; the interior NUL at index 2 is what
  // gets reported.
  const u8 interior[] = {0x61, 0x62, 0x00, 0x63};
  auto e = CStr::from_bytes_with_nul(bytes(interior)).unwrap_err();
  EXPECT_EQ(e, FromBytesWithNulError::interior_nul(2));
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e),
            "data provided contains an interior nul byte at byte position 2");
  // Ending in a NUL is not enough: the first one, at index 0, is not the last byte.
  const u8 two_nuls[] = {0, 0};
  EXPECT_EQ(CStr::from_bytes_with_nul(bytes(two_nuls)).unwrap_err(),
            FromBytesWithNulError::interior_nul(0));
}

TEST(CStrFromBytes, UntilNulTakesThePrefix) {
  // Everything after the first NUL is ignored, including the second NUL.
  const u8 input[] = {0x61, 0x62, 0x00, 0x63, 0x00};
  CStr c = CStr::from_bytes_until_nul(bytes(input)).unwrap();
  EXPECT_EQ(ints(c.to_bytes()), (std::vector<int>{0x61, 0x62}));
  EXPECT_EQ(ints(c.to_bytes_with_nul()), (std::vector<int>{0x61, 0x62, 0}));

  const u8 none[] = {'a', 'b', 'c'};
  FromBytesUntilNulError e = CStr::from_bytes_until_nul(bytes(none)).unwrap_err();
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "data provided does not contain a nul");
  EXPECT_TRUE(CStr::from_bytes_until_nul(Slice<const u8>()).is_err());
}

TEST(CStrFormat, DebugEscapesBytesWithoutTheTerminator) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", CString::new_(Str("plain text")).unwrap()), "\"plain text\"");
  // Bytes 0xC3 0xA9 form a complete UTF-8 sequence and print as é. 0xFF cannot start a sequence,
  // and 0xE2 0x82 is cut short by the 'x', so these are escaped byte by byte. 0xCC 0x81 is valid
  // UTF-8 for U+0301, a combining mark, which is written as a Unicode escape.
  const u8 mixed[] = {'\'', '"',  '\\', '\t', '\n', '\r', 0x01, 0x7F, 0xC3,
                      0xA9, 0xFF, 0xE2, 0x82, 'x',  0xCC, 0x81, 0};
  CStr c = CStr::from_bytes_with_nul(bytes(mixed)).unwrap();
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", c),
            "\"\\'\\\"\\\\\\t\\n\\r\\x01\\x7fé\\xff\\xe2\\x82x\\u{301}\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", CStr()), "\"\"");
}

TEST(CStrFormat, ErrorDebugForms) {
  // The explicit length of 3 keeps the byte after the NUL, so the Debug form can list 97, 0 and
  // 98.
  NulError e = CString::new_(Str("a\0b", 3)).unwrap_err();
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "nul byte found in provided data at position: 1");
  // The caller's width applies to neither the text nor the number.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>60}", e), "nul byte found in provided data at position: 1");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e), "NulError(1, [97, 0, 98])");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", e),
            "NulError(\n    1,\n    [\n        97,\n        0,\n        98,\n    ],\n)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", CString::from_vec_with_nul(Vec<u8>{0, 1}).unwrap_err()),
            "FromVecWithNulError { error_kind: InteriorNul(0), bytes: [0, 1] }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", FromBytesWithNulError::not_nul_terminated()),
            "FromBytesWithNulError { kind: NotNulTerminated }");
}

}  // namespace
