// The UTF-16 decoder: pairs, unpaired surrogates of both kinds, the unit
// after a broken pair, the byte-pair sources and the error's forms.
#include "core/src/str/decode_utf16.h"

#include <gtest/gtest.h>

#include <vector>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using nolm::Slice;
using nolm::u16;
using nolm::u8;
using nolm::core::char_::decode::ByteOrder;
using nolm::core::char_::decode::decode_utf16;
using nolm::core::char_::decode::DecodeUtf16;
using nolm::core::char_::decode::DecodeUtf16Error;
using nolm::core::char_::decode::Utf16Bytes;

// Each item: the character, or 0x80000000 | the unpaired unit.
template <class Source>
std::vector<uint32_t> items_of(DecodeUtf16<Source> d) {
  std::vector<uint32_t> out;
  for (auto item = d.next(); item.is_some(); item = d.next()) {
    if (item->is_ok())
      out.push_back(item->value());
    else
      out.push_back(0x80000000u | item->error().unpaired_surrogate());
  }
  return out;
}

// The same bit that items_of sets, so expected errors can be written as kErr | unit.
constexpr uint32_t kErr = 0x80000000u;

TEST(DecodeUtf16, DecodesPairsAndReportsEachUnpairedSurrogate) {
  // D83D DE00 decodes as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second D83D is followed by
  // 0041, which must still come out as a character after the error. In D800 D800 DC00 the first
  // unit is an error and the second starts a valid pair, so a unit that breaks one pair may open
  // the next.
  const u16 units[] = {0x0061, 0xD83D, 0xDE00, 0xD83D, 0x0041, 0xDC00,
                       0xDBFF, 0xDFFF, 0xD800, 0xD800, 0xDC00, 0xD800};
  const std::vector<uint32_t> want = {0x61,          0x1F600,       kErr | 0xD83D,
                                      0x41,          kErr | 0xDC00, 0x10FFFF,
                                      kErr | 0xD800, 0x10000,       kErr | 0xD800};
  EXPECT_EQ(items_of(decode_utf16(Slice<const u16>(units))), want);
}

TEST(DecodeUtf16, LowerBoundIsHalfTheUnitsRoundedUp) {
  const u16 units[] = {0x61, 0x62, 0x63, 0xD800, 0x64};
  auto d = decode_utf16(Slice<const u16>(units));
  // A character takes at most two units, so five units give at least three items. After three
  // single-unit characters, D800 and 0x64 remain, which gives one.
  EXPECT_EQ(d.size_lower(), 3u);
  (void)d.next();
  (void)d.next();
  (void)d.next();
  EXPECT_EQ(d.size_lower(), 1u);
  (void)d.next();  // the unpaired D800 holds 0x64 back
  // Finding D800 unpaired meant reading 0x64 as well. The source is now empty, but the held unit
  // is still owed and must be counted.
  EXPECT_EQ(d.size_lower(), 1u);
  EXPECT_EQ(d.next()->value(), U'd');
  EXPECT_EQ(d.size_lower(), 0u);
  EXPECT_TRUE(d.next().is_none());
}

TEST(DecodeUtf16, ByteSourcesReadEitherOrderAndSkipAnOddByte) {
  // Both arrays spell the units D83D, DE00 and 0061, followed by a lone 7A. Seven bytes make three
  // whole units, and the last byte yields neither a character nor an error.
  const u8 le[] = {0x3D, 0xD8, 0x00, 0xDE, 0x61, 0x00, 0x7A};
  const u8 be[] = {0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x61, 0x7A};
  const std::vector<uint32_t> want = {0x1F600, 0x61};
  EXPECT_EQ(items_of(DecodeUtf16<Utf16Bytes>(Utf16Bytes(Slice<const u8>(le), ByteOrder::Little))),
            want);
  EXPECT_EQ(items_of(DecodeUtf16<Utf16Bytes>(Utf16Bytes(Slice<const u8>(be), ByteOrder::Big))),
            want);
}

TEST(DecodeUtf16Error, DisplaysTheUnitInLowerCaseHex) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", DecodeUtf16Error(0xDABC)), "unpaired surrogate found: dabc");
  // The debug form prints the unit in decimal, 0xD800 being 55296, while display uses hex.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", DecodeUtf16Error(0xD800)), "DecodeUtf16Error { code: 55296 }");
}

}  // namespace
