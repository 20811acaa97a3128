// Strings from bytes and from UTF-16: the strict conversions and what they
// give back, the lossy ones and when they borrow, the C-string conversions,
// and the copy-on-write text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc/src/ffi/c_str.h"
#include "alloc/src/string.h"
#include "core/str/placed.h"
#include "core/str/utf8_reference.h"
#include "lang/prelude.h"
#include "support/string_writer.h"
#include "support/text.h"

namespace {

using nolm::CowStr;
using nolm::FromUtf16Error;
using nolm::FromUtf8Error;
using nolm::Slice;
using nolm::Str;
using nolm::String;
using nolm::u16;
using nolm::u8;
using nolm::usize;
using nolm::Vec;
using nolm::alloc::ffi::CStr;
using nolm::alloc::ffi::CString;
using placed::Placed;
using utf8_reference::Bytes;

// Builds the owning vector that the by-value conversions take over; Bytes is a different container
// and cannot be handed to them.
Vec<u8> vec_of(const Bytes& b) {
  return Vec<u8>::from(Slice<const u8>(b.data(), b.size()));
}
using nolm_test::text;

// U+FFFD in UTF-8. It takes three bytes, so replacing a single bad byte lengthens the text. It
// must stay above kLossyCases, whose initialisers use it: namespace-scope objects in one file are
// initialised in order of definition.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(StringFromUtf8, ValidBytesBecomeTheStringWithoutACopy) {
  Vec<u8> v = vec_of({'h', 0xC3, 0xA9});
  // Reserving makes the capacity larger than the length, so the later check shows that the spare
  // room is handed over along with the bytes.
  v.reserve(20);
  // The pointer and capacity have to be read before the move, since v gives up its block there.
  const u8* block = v.data();
  const usize cap = v.capacity();
  auto r = String::from_utf8(std::move(v));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), Str("h\xC3\xA9"));
  EXPECT_EQ(r.value().as_bytes().ptr, block);
  EXPECT_EQ(r.value().capacity(), cap);
  EXPECT_TRUE(String::try_from(vec_of({})).is_ok());
}

// The error owns the rejected vector, so a caller loses nothing on failure. The pointer is
// compared both inside the error and after into_bytes. 0xFF can never start a sequence, hence an
// error length of 1 at index 2.
TEST(StringFromUtf8, InvalidBytesComeBackUnchangedInTheError) {
  Vec<u8> v = vec_of({'a', 'b', 0xFF});
  const u8* block = v.data();
  auto r = String::try_from(std::move(v));
  ASSERT_TRUE(r.is_err());
  const FromUtf8Error& e = r.error();
  EXPECT_EQ(e.as_bytes().ptr, block);
  EXPECT_EQ(e.as_bytes().len, 3u);
  EXPECT_EQ(e.utf8_error().valid_up_to(), 2u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e),
            "FromUtf8Error { bytes: [97, 98, 255], error: Utf8Error { valid_up_to: 2, error_len: "
            "Some(1) } }");
  Vec<u8> back = std::move(r).error().into_bytes();
  EXPECT_EQ(back.data(), block);
}

struct LossyCase {
  Bytes input;
  std::string want;
};
// One U+FFFD stands for each longest piece that could still have begun a valid character. F0 9F 98
// is a good start cut short, so it gives one. ED must be followed by 80 to 9F, so in ED A0 80 each
// byte fails alone and gives three. F4 90 would pass U+10FFFF, so F4 90 80 80 gives four.
const LossyCase kLossyCases[] = {
    {{0x61, 0xFF, 0x62}, "a" + kFFFD + "b"},
    {{0x61, 0xF0, 0x9F, 0x98, 0x62}, "a" + kFFFD + "b"},
    {{0x61, 0xFF, 0xFE, 0x62}, "a" + kFFFD + kFFFD + "b"},
    {{0xE2, 0x82}, kFFFD},
    {{0x61, 0xE2, 0x82}, "a" + kFFFD},
    {{0xED, 0xA0, 0x80}, kFFFD + kFFFD + kFFFD},
    {{0xC0, 0x80, 0x41}, kFFFD + kFFFD + "A"},
    {{0xF4, 0x90, 0x80, 0x80}, kFFFD + kFFFD + kFFFD + kFFFD},
    {{0xF0, 0x9F, 0x98, 0x80, 0x80}, "\xF0\x9F\x98\x80" + kFFFD},
};

TEST(StringFromUtf8Lossy, ReplacesEachMaximalInvalidSequence) {
  for (const LossyCase& c : kLossyCases) {
    CowStr s = String::from_utf8_lossy(Slice<const u8>(c.input.data(), c.input.size()));
    EXPECT_TRUE(s.is_owned());
    EXPECT_EQ(text(s.as_str()), c.want) << testing::PrintToString(c.input);
    // A new string is made with room for the input's length (and grows
    // only when the replacements make it longer).
    if (c.want.size() <= c.input.size())
      EXPECT_EQ(std::move(s).into_owned().capacity(), c.input.size());
  }
}

TEST(StringFromUtf8Lossy, ValidInputIsBorrowed) {
  const Bytes b = {'o', 'k', 0xC3, 0xA9};
  CowStr s = String::from_utf8_lossy(Slice<const u8>(b.data(), b.size()));
  EXPECT_TRUE(s.is_borrowed());
  // The result points straight into b, so b has to outlive s.
  EXPECT_EQ(reinterpret_cast<const u8*>(s.as_str().ptr), b.data());
  EXPECT_EQ(s.as_str().len, 4u);

  // Empty input counts as valid and needs no allocation.
  CowStr empty = String::from_utf8_lossy(Slice<const u8>());
  EXPECT_TRUE(empty.is_borrowed());
  EXPECT_TRUE(empty.is_empty());
}

TEST(StringFromUtf8Lossy, AgreesWithTheReferenceOnRandomAndMutatedInputs) {
  utf8_reference::Generator gen(31337);
  for (int round = 0; round < 2000; ++round) {
    Bytes b = gen.valid_text(gen.below(40));
    // A round with no mutations keeps the text valid, so the borrowed path is covered as well as
    // the owned one.
    const uint32_t mutations = gen.below(4);
    for (uint32_t m = 0; m < mutations; ++m) gen.mutate(b);
    // The start offset cycles through 0 to 7, so the scan is tried at different alignments.
    Placed p(b, round % 8);
    const std::string want = utf8_reference::lossy(b);
    CowStr s = String::from_utf8_lossy(p.slice());
    ASSERT_EQ(text(s.as_str()), want) << testing::PrintToString(b);
    // Borrowing must happen exactly when the input is valid; an owned result for valid bytes would
    // be correct text but a needless copy.
    ASSERT_EQ(s.is_borrowed(), utf8_reference::validate(b).valid);
    ASSERT_EQ(text(String::from_utf8_lossy_owned(vec_of(b)).as_str()), want);
    // Each consuming conversion gets a fresh vector from b, because the previous one has taken its
    // own.
    auto strict = String::from_utf8(vec_of(b));
    if (strict.is_err()) {
      String via_error = std::move(strict).error().into_utf8_lossy();
      ASSERT_EQ(text(via_error.as_str()), want);
      // The repaired string starts with room for the input's length, so the capacity is only
      // predictable while the result fits in that.
      if (want.size() <= b.size()) ASSERT_EQ(via_error.capacity(), b.size());
    }
  }
}

TEST(StringFromUtf8LossyOwned, ReusesAValidVector) {
  Vec<u8> v = vec_of({'a', 'b', 'c'});
  const u8* block = v.data();
  String s = String::from_utf8_lossy_owned(std::move(v));
  EXPECT_EQ(s, Str("abc"));
  EXPECT_EQ(s.as_bytes().ptr, block);
}

TEST(FromUtf8ErrorIntoUtf8Lossy, KeepsTheValidPrefixAndReplacesTheRest) {
  // The first two bytes are valid and kept. 0xFF gives one U+FFFD, "x" is copied, and E2 82, a
  // three-byte character cut off by the end, gives one more.
  auto r = String::from_utf8(vec_of({'o', 'k', 0xFF, 'x', 0xE2, 0x82}));
  ASSERT_TRUE(r.is_err());
  String s = std::move(r).error().into_utf8_lossy();
  EXPECT_EQ(text(s.as_str()), "ok" + kFFFD + "x" + kFFFD);
}

// ---------------------------------------------------------------------------
// UTF-16

// The reference: decode with the pairing rule, U+FFFD for a lone surrogate.
std::string reference_utf16(const std::vector<u16>& units, bool* had_error) {
  std::string out;
  *had_error = false;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    uint32_t c = u;
    if (u >= 0xD800 && u <= 0xDFFF) {
      // The bounds test comes before units[i + 1] is read, so a high surrogate in the last
      // position counts as lone.
      if (u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        // Each half carries ten bits. For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 is 0xF600,
        // plus 0x10000 is U+1F600.
        c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        // Skips the low half; the loop's own increment then moves past the pair.
        ++i;
      } else {
        // Only the lone unit is replaced. The unit after it is examined afresh, so D83D 0041 gives
        // U+FFFD and then "A".
        c = 0xFFFD;
        *had_error = true;
      }
    }
    Bytes e = utf8_reference::encode(c);
    out.append(e.begin(), e.end());
  }
  return out;
}

TEST(StringFromUtf16, DecodesTheFixedCases) {
  const u16 smile[] = {0xD83D, 0xDE00};
  auto ok = String::from_utf16(Slice<const u16>(smile));
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.value(), Str("\xF0\x9F\x98\x80"));
  const u16 abc[] = {'a', 'b', 'c'};
  auto ascii = String::from_utf16(Slice<const u16>(abc));
  EXPECT_EQ(ascii.value(), Str("abc"));
  EXPECT_EQ(ascii.value().capacity(), 3u);  // one byte per unit to start with

  const u16 broken_pair[] = {0xD83D, 0x0041};
  EXPECT_TRUE(String::from_utf16(Slice<const u16>(broken_pair)).is_err());
  EXPECT_EQ(text(String::from_utf16_lossy(Slice<const u16>(broken_pair)).as_str()), kFFFD + "A");

  const u16 lone_low[] = {0xDC00};
  EXPECT_TRUE(String::from_utf16(Slice<const u16>(lone_low)).is_err());
  EXPECT_EQ(text(String::from_utf16_lossy(Slice<const u16>(lone_low)).as_str()), kFFFD);

  EXPECT_EQ(NOLM_TEST_FORMAT("{}", FromUtf16Error{}), "invalid utf-16: lone surrogate found");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", FromUtf16Error{}), "FromUtf16Error(())");
}

TEST(StringFromUtf16, ByteFormsHandleOddLengthsInBothOrders) {
  // The last byte is half a unit. The strict form refuses the input, while the lossy one decodes
  // "a" and puts a single U+FFFD in place of the leftover byte.
  const Bytes odd_le = {0x61, 0x00, 0x62};
  for (size_t offset : {0u, 1u}) {  // aligned and unaligned starts
    Placed p(odd_le, offset);
    EXPECT_TRUE(String::from_utf16le(p.slice()).is_err());
    EXPECT_EQ(text(String::from_utf16le_lossy(p.slice()).as_str()), "a" + kFFFD);
  }
  const Bytes odd_be = {0x00, 0x61, 0x62};
  EXPECT_TRUE(String::from_utf16be(Slice<const u8>(odd_be.data(), 3)).is_err());
  EXPECT_EQ(text(String::from_utf16be_lossy(Slice<const u8>(odd_be.data(), 3)).as_str()),
            "a" + kFFFD);
  // Zero bytes hold no incomplete unit, so the strict form accepts them too.
  EXPECT_EQ(text(String::from_utf16le_lossy(Slice<const u8>()).as_str()), "");
  EXPECT_EQ(text(String::from_utf16le(Slice<const u8>()).value().as_str()), "");
}

TEST(StringFromUtf16, AllFormsAgreeWithTheReferenceOnRandomUnits) {
  utf8_reference::Generator gen(4242);
  for (int round = 0; round < 1500; ++round) {
    std::vector<u16> units(gen.below(24));
    for (u16& u : units) {
      // Surrogates are only 2048 of the 65536 unit values, so plain random units would seldom form
      // a pair. Two of the four cases produce them on purpose, which brings up pairs, lone halves
      // and halves in the wrong order.
      switch (gen.below(4)) {
        case 0:
          u = u16(0xD800 + gen.below(0x400));
          break;  // high surrogate
        case 1:
          u = u16(0xDC00 + gen.below(0x400));
          break;  // low surrogate
        case 2:
          u = u16(gen.below(0x80));
          break;
        default:
          u = u16(gen.below(0x10000));
          break;
      }
    }
    // Left unset because reference_utf16 writes it before anything reads it.
    bool had_error;
    const std::string want = reference_utf16(units, &had_error);

    auto strict = String::from_utf16(Slice<const u16>(units.data(), units.size()));
    ASSERT_EQ(strict.is_err(), had_error);
    // value() is only read when the reference found no error, as a failed conversion has no string
    // to compare.
    if (!had_error) ASSERT_EQ(text(strict.value().as_str()), want);
    ASSERT_EQ(text(String::from_utf16_lossy(Slice<const u16>(units.data(), units.size())).as_str()),
              want);

    Bytes le, be;
    // Splits each unit into its two bytes in either order: 0xD83D becomes 3D D8 in le and D8 3D in
    // be.
    for (u16 u : units) {
      le.insert(le.end(), {u8(u & 0xFF), u8(u >> 8)});
      be.insert(be.end(), {u8(u >> 8), u8(u & 0xFF)});
    }
    // An odd start leaves the 16-bit units unaligned, and the result must not depend on that.
    for (size_t offset : {0u, 1u}) {
      Placed pl(le, offset), pb(be, offset);
      auto sl = String::from_utf16le(pl.slice());
      auto sb = String::from_utf16be(pb.slice());
      ASSERT_EQ(sl.is_err(), had_error);
      ASSERT_EQ(sb.is_err(), had_error);
      if (!had_error) {
        ASSERT_EQ(text(sl.value().as_str()), want);
        ASSERT_EQ(text(sb.value().as_str()), want);
      }
      ASSERT_EQ(text(String::from_utf16le_lossy(pl.slice()).as_str()), want);
      ASSERT_EQ(text(String::from_utf16be_lossy(pb.slice()).as_str()), want);
    }
  }
}

// ---------------------------------------------------------------------------
// C strings

TEST(CStrToStr, ChecksTheBytesWithoutTheTerminator) {
  const u8 good[] = {'h', 0xC3, 0xA9, 0};
  CStr c = CStr::from_bytes_with_nul(Slice<const u8>(good)).unwrap();
  auto s = c.to_str();
  ASSERT_TRUE(s.is_ok());
  // The expected text has three bytes, so the terminating zero is not part of the result.
  EXPECT_EQ(s.value(), Str("h\xC3\xA9"));
  CowStr lossy = c.to_string_lossy();
  EXPECT_TRUE(lossy.is_borrowed());
  // The lossy form of valid bytes is a view of the C string's own storage, not a copy.
  EXPECT_EQ(lossy.as_str().ptr, c.as_ptr());

  const u8 bad[] = {'a', 0xFF, 'b', 0};
  CStr d = CStr::from_bytes_with_nul(Slice<const u8>(bad)).unwrap();
  ASSERT_TRUE(d.to_str().is_err());
  // Only "a" comes before the bad byte, so the valid prefix is one byte long.
  EXPECT_EQ(d.to_str().error().valid_up_to(), 1u);
  CowStr replaced = d.to_string_lossy();
  EXPECT_TRUE(replaced.is_owned());
  EXPECT_EQ(text(replaced.as_str()), "a" + kFFFD + "b");
}

TEST(CStringIntoString, ValidBytesKeepTheBlock) {
  CString c = CString::new_(Str("caf\xC3\xA9")).unwrap();
  // Read before into_string consumes c. The same address afterwards shows that the terminator was
  // dropped without moving the text to a new block.
  const char* block = c.as_ptr();
  auto s = std::move(c).into_string();
  ASSERT_TRUE(s.is_ok());
  EXPECT_EQ(s.value(), Str("caf\xC3\xA9"));
  EXPECT_EQ(reinterpret_cast<const char*>(s.value().as_bytes().ptr), block);
}

TEST(CStringIntoString, InvalidBytesGiveTheSameCStringBack) {
  // C3 announces a two-byte character, but "y" cannot continue it, so the error starts at index 1
  // and covers one byte.
  const u8 bytes[] = {'x', 0xC3, 'y'};
  CString c = CString::new_(Slice<const u8>(bytes)).unwrap();
  const char* block = c.as_ptr();
  auto r = std::move(c).into_string();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().utf8_error().valid_up_to(), 1u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()), "C string contained non-utf8 bytes");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", r.error()),
            "IntoStringError { inner: \"x\\xc3y\", error: Utf8Error { valid_up_to: 1, error_len: "
            "Some(1) } }");
  // The C string comes back whole: three bytes plus the terminator make 4, in the same block as
  // before.
  CString back = std::move(r).error().into_cstring();
  EXPECT_EQ(back.as_ptr(), block);
  EXPECT_EQ(back.as_bytes_with_nul().len, 4u);
  EXPECT_EQ(back.as_bytes_with_nul().ptr[3], 0);
}

// ---------------------------------------------------------------------------
// Copy-on-write text

TEST(CowStrAppend, BorrowsIntoAnEmptyLeftSideAndOwnsOtherwise) {
  const Str right = "right";
  CowStr empty;
  // Appending to an empty value just takes over the view, so the result shares its pointer with
  // right and depends on that text staying alive.
  empty += right;
  EXPECT_TRUE(empty.is_borrowed());
  EXPECT_EQ(empty.as_str().ptr, right.ptr);

  CowStr left = CowStr::borrowed("left");
  // Appending nothing must not force a copy, so the value stays borrowed.
  left += Str("");
  EXPECT_TRUE(left.is_borrowed());
  left += right;
  EXPECT_TRUE(left.is_owned());
  EXPECT_EQ(left, Str("leftright"));
  // Turning the borrowed text into an owned one reserves for both sides at once: 4 + 5 = 9 bytes,
  // with no spare room.
  EXPECT_EQ(std::move(left).into_owned().capacity(), 9u);

  // An owned left side takes the new text at its end. Display then prints the bare content and
  // Debug adds the quotes.
  CowStr owned = CowStr::owned(String::from("ab"));
  owned += Str("cd");
  EXPECT_EQ(owned, Str("abcd"));
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {:?}", owned, owned), "abcd \"abcd\"");
}

}  // namespace
