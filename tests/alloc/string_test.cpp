// Owned text: UTF-8 encoding of appended characters, growth, collecting
// characters, the exactly-sized boxed form, and the formatting traits.
#include "alloc/src/string.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"
#include "support/text.h"

namespace {

using nolm::BoxedStr;
using nolm::Slice;
using nolm::Str;
using nolm::String;
using nolm::u8;
using nolm::usize;
using nolm::alloc::collections::TryReserveError;

// Widening to int lets the result compare with Case::bytes and makes a failed check print numbers
// instead of raw characters.
std::vector<int> bytes_of(const String& s) {
  std::vector<int> out;
  for (u8 b : s.as_bytes()) out.push_back(b);
  return out;
}

using nolm_test::text;

TEST(StringPush, EncodesEachCharacterAsOneToFourBytes) {
  struct Case {
    char32_t c;
    std::vector<int> bytes;
  };
  // The values sit on both sides of each change in encoded length: 0x7F and 0x80, 0x7FF and 0x800,
  // 0xFFFF and 0x10000, ending at the highest code point. For 0x80, the upper bits give 0xC0 | 2 =
  // 0xC2 and the low six bits give 0x80 | 0 = 0x80.
  const Case cases[] = {
      {U'\0', {0x00}},
      {U'a', {0x61}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {U'é', {0xC3, 0xA9}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {U'€', {0xE2, 0x82, 0xAC}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {U'😀', {0xF0, 0x9F, 0x98, 0x80}},
      {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    String s;
    s.push(c.c);
    EXPECT_EQ(bytes_of(s), c.bytes) << std::hex << static_cast<unsigned>(c.c);
  }
  // Pushing onto existing text checks that characters of different widths are appended at the
  // current end.
  String mixed = String::from("x");
  for (char32_t c : {U'é', U'€', U'😀', U'y'}) mixed.push(c);
  EXPECT_EQ(mixed, Str("xé€😀y"));
}

// Amortised growth takes the largest of the length needed, twice the old capacity, and 8.
// Reserving 1 on an empty string therefore gives 8, while the exact form gives 1.
TEST(StringGrowth, AmortisedFromEightExactWhenAsked) {
  String s;
  ASSERT_TRUE(s.try_reserve(1).is_ok());
  EXPECT_EQ(s.capacity(), 8u);
  String t;
  ASSERT_TRUE(t.try_reserve_exact(1).is_ok());
  EXPECT_EQ(t.capacity(), 1u);

  String a = String::from("abc");
  EXPECT_EQ(a.capacity(), 3u);  // from a text: exactly its length
  a.push_str("defg");           // 7 needed, doubling gives 6, the minimum 8
  EXPECT_EQ(a.capacity(), 8u);
  // The eighth byte fills the block exactly, so there must be no growth yet.
  a.push('h');
  EXPECT_EQ(a.capacity(), 8u);
  a.push_str("ijklmnopq");  // 17 needed, doubling gives 16
  EXPECT_EQ(a.capacity(), 17u);
  a.truncate(8);
  EXPECT_EQ(a, Str("abcdefgh"));

  // The length is 8 here, so both requests overflow usize when added to it. The second is the
  // smallest that does: (max - 7) + 8 wraps to exactly 0. The failure comes back as an error and
  // the text stays intact.
  EXPECT_EQ(a.try_reserve(~usize(0)).unwrap_err(), TryReserveError::capacity_overflow());
  EXPECT_EQ(a.try_reserve_exact(~usize(0) - 7).unwrap_err(), TryReserveError::capacity_overflow());
  EXPECT_EQ(a, Str("abcdefgh"));
}

TEST(StringCollect, ReservesOneBytePerCharacterThenAppends) {
  const char32_t chars[] = {U'a', U'ß', U'中', U'😀'};
  String s = String::from_chars(Slice<const char32_t>(chars));
  EXPECT_EQ(s, Str("aß中😀"));
  // The four characters encode to 1 + 2 + 3 + 4 = 10 bytes, so one byte per character is not
  // enough and the string has to grow while appending.
  EXPECT_GE(s.capacity(), 10u);

  std::u32string text = U"héllo";
  String t = String::collect(text.begin(), text.end());
  EXPECT_EQ(t, Str("héllo"));
  EXPECT_EQ(String::from_chars(Slice<const char32_t>()), Str(""));
}

TEST(StringBoxed, ShrinksToTheLengthAndFreesAnEmptyBlock) {
  String s = String::with_capacity(100);
  s.push_str("hello");
  // Boxing consumes the string, hence the move. The spare 95 bytes are gone afterwards, which
  // shows up as capacity 5 when the box is turned back into a string.
  BoxedStr b = std::move(s).into_boxed_str();
  EXPECT_EQ(b, Str("hello"));
  EXPECT_EQ(b.len(), 5u);
  String back = std::move(b).into_string();
  EXPECT_EQ(back.capacity(), 5u);
  EXPECT_EQ(back, Str("hello"));

  // An empty box holds no block. Its pointer is the non-null placeholder address 1, whether the
  // string had allocated before or not.
  BoxedStr empty = String::with_capacity(50).into_boxed_str();
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.data(), reinterpret_cast<const u8*>(1));
  BoxedStr never = String().into_boxed_str();
  EXPECT_EQ(never.data(), reinterpret_cast<const u8*>(1));

  BoxedStr copy = BoxedStr(String::from("xy").into_boxed_str());
  // Copying a box duplicates the text into a block of its own, so the pointers must differ while
  // the contents agree.
  BoxedStr second = copy;
  EXPECT_NE(second.data(), copy.data());
  EXPECT_EQ(second, Str("xy"));
}

TEST(StringEdit, TruncateAndClearKeepTheBlock) {
  String s = String::from("aé€");
  s.truncate(10);  // longer: nothing happens
  EXPECT_EQ(s.len(), 6u);
  // The characters take 1, 2 and 3 bytes, so offset 3 is the boundary right after "é".
  s.truncate(3);
  EXPECT_EQ(s, Str("aé"));
  usize cap = s.capacity();
  s.clear();
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(s.capacity(), cap);
}

TEST(StringEditDeathTest, TruncateInsideACharacterPanics) {
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                String s = String::from("aé");
                // "aé" is the bytes 61 C3 A9, and offset 2 falls between the two bytes of "é". The
                // cut must panic because it would leave invalid UTF-8 behind.
                s.truncate(2);
              }),
              testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*:\nassertion failed: is_char_boundary\\(new_len\\)\n");
}

TEST(StringFormat, IsAWriterAndHasDisplayAndDebug) {
  String s = String::from("n=");
  nolm::core::fmt::Result r =
      nolm::core::fmt::write(nolm::core::fmt::as_write(s), NOLM_FORMAT_ARGS("{} {}", 42, U'é'));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(s, Str("n=42 é"));
  ASSERT_TRUE(nolm::core::fmt::as_write(s).write_char(U'😀').is_ok());
  EXPECT_EQ(s, Str("n=42 é😀"));

  String q = String::from("a\"b");
  // Width pads on the left for ">", precision cuts the text to one character, and Debug adds
  // quotes and escapes the inner one.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>6}]", q), "[   a\"b]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.1}]", q), "[a]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", q), "\"a\\\"b\"");
  BoxedStr b = String::from("hi").into_boxed_str();
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:^4}] {:?}", b, b), "[ hi ] \"hi\"");
}

TEST(StringCompare, EqualityIsByContent) {
  EXPECT_EQ(String::from("abc"), String::from("abc"));
  EXPECT_FALSE(String::from("abc") == String::from("abd"));
  EXPECT_FALSE(String::from("ab") == Str("abc"));
  String copy = String::from("abc");
  String other = copy;
  // A copied string owns separate storage, so the pointers differ although the contents match.
  EXPECT_NE(other.as_str().ptr, copy.as_str().ptr);
  EXPECT_EQ(text(other.as_str()), "abc");
}

}  // namespace
