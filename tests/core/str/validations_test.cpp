// UTF-8 validation against the reference model, the fixed cases and
// messages, and decoding of single code points.
#include "core/src/str/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/str/converts.h"
#include "core/src/str/iter.h"
#include "core/str/placed.h"
#include "core/str/utf8_reference.h"
#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using nolm::Slice;
using nolm::Str;
using nolm::u8;
using nolm::usize;
using nolm::Utf8Error;
using placed::Placed;
using utf8_reference::Bytes;

// Checks UTF-8 validation and the decoding of code points against fixed cases and the reference
// model. The random, exhaustive and ASCII-run tests pass their inputs to expect_matches_reference,
// which validates a placed copy through both from_utf8 and from_utf8_mut and compares the outcome
// with the model's verdict. This helper turns an input and its offset into a hex dump, so that a
// failure can be rebuilt from the log. The tests at the end decode single characters and walk a
// text from both ends.
std::string describe(const Bytes& b, size_t offset) {
  std::string s = "offset " + std::to_string(offset) + ":";
  // A space, two hex digits and the terminating zero fill the four bytes exactly; a longer format
  // would be cut off by snprintf.
  char buf[4];
  for (uint8_t x : b) {
    snprintf(buf, sizeof buf, " %02X", x);
    s += buf;
  }
  return s;
}

// Checks from_utf8 and from_utf8_mut on `bytes` placed at `offset` against
// the reference verdict.
void expect_matches_reference(const Bytes& bytes, size_t offset) {
  // The results below point into this storage, so it has to live until the last comparison.
  Placed p(bytes, offset);
  const utf8_reference::Verdict want = utf8_reference::validate(bytes);
  auto r = nolm::core::str::from_utf8(p.slice());
  // A fatal check leaves the function on a mismatch, so value() and error() below are only reached
  // for the matching kind of result.
  ASSERT_EQ(r.is_ok(), want.valid) << describe(bytes, offset);
  if (want.valid) {
    // The text must start at the input's own address, so validation returns a view and makes no
    // copy.
    EXPECT_EQ(r.value().ptr, reinterpret_cast<const char*>(p.data()));
    EXPECT_EQ(r.value().len, bytes.size());
  } else {
    ASSERT_EQ(r.error().valid_up_to(), want.valid_up_to) << describe(bytes, offset);
    // An absent length means that the input ended inside a character. Presence has to agree before
    // the two lengths are read and compared.
    ASSERT_EQ(r.error().error_len().is_some(), want.error_len.has_value())
        << describe(bytes, offset);
    if (want.error_len)
      ASSERT_EQ(*r.error().error_len(), *want.error_len) << describe(bytes, offset);
  }
  auto m = nolm::core::str::from_utf8_mut(p.mut_slice());
  ASSERT_EQ(m.is_ok(), want.valid);
  // The error from from_utf8 has already been checked against the model, so equality with it
  // covers the mutable variant too.
  if (!want.valid) ASSERT_EQ(m.error(), r.error());
}

TEST(FromUtf8, MatchesTheFixedCasesAndMessages) {
  struct Case {
    Bytes bytes;
    bool valid;
    usize valid_up_to;
    int error_len;  // -1: absent
    const char* message;
  };
  // The error length counts the bytes that could still begin a character. F0 9F 98 41 gives 3,
  // because 41 breaks the sequence; ED A0 80 gives 1, because A0 can never follow ED. If the input
  // simply ends, as after F0 9F 98, there is no length and the message says incomplete.
  const Case cases[] = {
      {{}, true, 0, 0, ""},
      {{0xF0, 0x9F, 0x98, 0x80}, true, 0, 0, ""},
      {{0xF0, 0x9F, 0x98}, false, 0, -1, "incomplete utf-8 byte sequence from index 0"},
      {{0xF0, 0x9F, 0x98, 0x41}, false, 0, 3, "invalid utf-8 sequence of 3 bytes from index 0"},
      {{0xC0, 0x80}, false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0x61, 0xC0, 0x80}, false, 1, 1, "invalid utf-8 sequence of 1 bytes from index 1"},
      {{0xED, 0xA0, 0x80}, false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xF4, 0x90, 0x80, 0x80}, false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xE0, 0x80, 0x80}, false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{'a', 'b', 0xFF}, false, 2, 1, "invalid utf-8 sequence of 1 bytes from index 2"},
      {{0xE2, 0x82, 0x41}, false, 0, 2, "invalid utf-8 sequence of 2 bytes from index 0"},
      {{'x', 0xE2, 0x82}, false, 1, -1, "incomplete utf-8 byte sequence from index 1"},
      {{0xC3}, false, 0, -1, "incomplete utf-8 byte sequence from index 0"},
      {{0xF5}, false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xF4, 0x8F, 0xBF, 0xBF}, true, 0, 0, ""},  // U+10FFFF
      {{0xED, 0x9F, 0xBF}, true, 0, 0, ""},        // U+D7FF
      {{0xEE, 0x80, 0x80}, true, 0, 0, ""},        // U+E000
      {{0xE0, 0xA0, 0x80}, true, 0, 0, ""},        // U+0800
      {{0xF0, 0x90, 0x80, 0x80}, true, 0, 0, ""},  // U+10000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.bytes, 0));
    // An offset of 3 puts the start off a word boundary.
    Placed p(c.bytes, 3);
    auto r = nolm::core::str::from_utf8(p.slice());
    ASSERT_EQ(r.is_ok(), c.valid);
    // Valid cases stop here, since they have no error to read; their remaining fields are only
    // fillers.
    if (c.valid) continue;
    const Utf8Error& e = r.error();
    EXPECT_EQ(e.valid_up_to(), c.valid_up_to);
    if (c.error_len < 0) {
      EXPECT_TRUE(e.error_len().is_none());
    } else {
      ASSERT_TRUE(e.error_len().is_some());
      EXPECT_EQ(*e.error_len(), c.error_len);
    }
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), c.message);
  }
}

TEST(FromUtf8, DebugFormIsTheStructWithTheOptionalLength) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Utf8Error(2, nolm::u8(1))),
            "Utf8Error { valid_up_to: 2, error_len: Some(1) }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Utf8Error(0, nolm::None)),
            "Utf8Error { valid_up_to: 0, error_len: None }");
  // The alternate form puts each field on its own line, indents by four spaces per level, nested
  // values included, and ends each field with a comma.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", Utf8Error(7, nolm::u8(3))),
            "Utf8Error {\n    valid_up_to: 7,\n    error_len: Some(\n        3,\n    ),\n}");
}

TEST(FromUtf8, AgreesWithTheReferenceOnRandomAndMutatedInputs) {
  utf8_reference::Generator gen(20240611);
  for (int round = 0; round < 1500; ++round) {
    // Between 0 and 59 characters, then 0 to 3 mutations, so unchanged valid text and the empty
    // input can occur as well.
    Bytes b = gen.valid_text(gen.below(60));
    const uint32_t mutations = gen.below(4);
    for (uint32_t m = 0; m < mutations; ++m) gen.mutate(b);
    // Placed starts from an address that is a multiple of 16, so these offsets cover all positions
    // within 16 bytes.
    for (size_t offset = 0; offset < 16; ++offset) {
      expect_matches_reference(b, offset);
      // A fatal failure only returns from the helper. Without this test the loops would go on and
      // repeat the failure for the remaining inputs.
      if (HasFatalFailure()) return;
    }
  }
}

// The first two bytes take every value, followed by tails that complete,
// break or cut short the sequence.
TEST(FromUtf8, AgreesWithTheReferenceOnEveryLeadAndSecondByte) {
  // The effect of a tail depends on the bytes before it: 80 completes E2 82, 41 breaks it, and the
  // empty tail leaves it incomplete. With 65536 pairs and six tails, 393216 inputs are checked.
  const Bytes tails[] = {{}, {0x80}, {0xBF, 0x80}, {0x41}, {0x80, 0x41}, {0x80, 0x80, 0x80}};
  for (int b0 = 0; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      for (const Bytes& tail : tails) {
        Bytes b = {uint8_t(b0), uint8_t(b1)};
        b.insert(b.end(), tail.begin(), tail.end());
        expect_matches_reference(b, 0);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Long ASCII runs go through the two-word loop; an error anywhere in them,
// at any alignment, must still be found at the right index.
TEST(FromUtf8, FindsAnErrorAtEveryPositionOfAnAsciiRun) {
  // The lengths lie at and around multiples of 16, so that a run ends just before, at or just
  // after a full block, with 47, 64 and 100 as longer ones.
  for (size_t len : {15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 100u}) {
    for (size_t offset = 0; offset < 8; ++offset) {
      Bytes ascii(len, 'a');
      expect_matches_reference(ascii, offset);
      for (size_t pos = 0; pos < len; ++pos) {
        Bytes b = ascii;
        b[pos] = 0x80;  // a stray continuation byte
        Placed p(b, offset);
        // The answer is known without the model: the bytes before pos are ASCII, and 80 cannot
        // start a character, so the error is at pos and one byte long.
        auto r = nolm::core::str::from_utf8(p.slice());
        ASSERT_TRUE(r.is_err()) << len << " " << offset << " " << pos;
        EXPECT_EQ(r.error().valid_up_to(), pos);
        EXPECT_EQ(r.error().error_len(), nolm::Option<u8>(u8(1)));

        // A valid two-byte character in the same place keeps it valid.
        Bytes ok = ascii;
        // C3 replaces the byte at pos and A9 is inserted after it, so the text grows by one byte
        // and the rest of the run moves up one place.
        ok[pos] = 0xC3;
        ok.insert(ok.begin() + pos + 1, 0xA9);
        expect_matches_reference(ok, offset);
        // A lead byte at the very end is an incomplete sequence.
        Bytes cut(ascii.begin(), ascii.begin() + pos);
        // The input ends right after the lead byte, so the valid part is pos bytes long and no
        // error length is reported. At pos 0 the lead byte is the whole input.
        cut.push_back(0xE2);
        expect_matches_reference(cut, offset);
      }
    }
  }
}

TEST(NextCodePoint, DecodesEveryScalarValueForwardAndBackward) {
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and have no valid encoding, so they are left out.
    if (!utf8_reference::is_scalar(c)) continue;
    Bytes e = utf8_reference::encode(c);
    const u8* cur = e.data();
    const u8* end = e.data() + e.size();
    nolm::Option<char32_t> got = nolm::core::str::validations::next_code_point(cur, end);
    ASSERT_TRUE(got.is_some());
    ASSERT_EQ(static_cast<uint32_t>(*got), c);
    // The decoder advances cur through the reference. It must stop exactly at the end, where the
    // next call gives none.
    ASSERT_EQ(cur, end);
    EXPECT_TRUE(nolm::core::str::validations::next_code_point(cur, end).is_none());

    const u8* back = end;
    // The first argument is the lower limit, and back moves down from the end. After one character
    // of one to four bytes it has to be at the start again.
    got = nolm::core::str::validations::next_code_point_reverse(e.data(), back);
    ASSERT_TRUE(got.is_some());
    ASSERT_EQ(static_cast<uint32_t>(*got), c);
    ASSERT_EQ(back, e.data());
  }
}

TEST(Chars, IteratesFromEitherEnd) {
  const Str text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  const std::u32string want = U"aé€😀z";

  std::u32string forward;
  for (char32_t c : nolm::core::str::chars(text)) forward += c;
  EXPECT_EQ(forward, want);

  nolm::core::str::Chars it(text);
  std::u32string backward;
  // Characters arrive last first, so inserting at the front restores the reading order.
  for (auto c = it.next_back(); c.is_some(); c = it.next_back()) backward.insert(0, 1, *c);
  EXPECT_EQ(backward, want);

  // Both ends meet in the middle.
  nolm::core::str::Chars both(text);
  EXPECT_EQ(*both.next(), U'a');
  EXPECT_EQ(*both.next_back(), U'z');
  EXPECT_EQ(*both.next_back(), U'😀');
  // One character was taken from the front and two from the back, which leaves the five bytes of é
  // and €.
  EXPECT_EQ(both.as_str(), Str("\xC3\xA9\xE2\x82\xAC"));
  // Counting uses up the two characters left, so as_str() has to be checked before it, and next()
  // finds nothing afterwards.
  EXPECT_EQ(both.count(), 2u);
  EXPECT_TRUE(both.next().is_none());
}

}  // namespace
