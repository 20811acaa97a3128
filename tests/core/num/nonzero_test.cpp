// Non-zero integers and their parsing.
#include "core/src/num/nonzero.h"

#include <gtest/gtest.h>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace num = nolm::core::num;
using nolm::IntErrorKind;

namespace {

// An unexpected success is recorded as a test failure, with the text shown, and the test goes on;
// `Empty` is then just a filler to return.
template <class N>
IntErrorKind error_of(const char* s) {
  auto r = num::from_str<N>(nolm::Str::from_cstr(s));
  EXPECT_TRUE(r.is_err()) << s;
  return r.is_err() ? r.error().kind() : IntErrorKind::Empty;
}

// Zero is an error of its own kind, found after the sign and digits have been accepted. That is
// why "-0" gives Zero for a signed type but InvalidDigit for an unsigned one.
TEST(NonZero, ZeroIsRejectedWhateverItsSign) {
  for (const char* s : {"0", "-0", "+0", "0000", "-000"})
    EXPECT_EQ(error_of<num::NonZeroI32>(s), IntErrorKind::Zero) << s;
  EXPECT_EQ(error_of<num::NonZeroU32>("0"), IntErrorKind::Zero);
  EXPECT_EQ(error_of<num::NonZeroU32>("+0"), IntErrorKind::Zero);
  // An unsigned type does not take "-" at all.
  EXPECT_EQ(error_of<num::NonZeroU32>("-0"), IntErrorKind::InvalidDigit);
  EXPECT_EQ(error_of<num::NonZeroU128>("00000000000000000000000000000000000000000000"),
            IntErrorKind::Zero);
}

TEST(NonZero, OtherFailuresAreThoseOfTheUnderlyingType) {
  EXPECT_EQ(error_of<num::NonZeroI8>(""), IntErrorKind::Empty);
  EXPECT_EQ(error_of<num::NonZeroI8>("128"), IntErrorKind::PosOverflow);
  EXPECT_EQ(error_of<num::NonZeroI8>("-129"), IntErrorKind::NegOverflow);
  EXPECT_EQ(error_of<num::NonZeroU16>("1a"), IntErrorKind::InvalidDigit);
  // 65536 is one above the u16 maximum, so the overflow surfaces unchanged through the non-zero
  // wrapper.
  EXPECT_EQ(error_of<num::NonZeroU16>("65536"), IntErrorKind::PosOverflow);
}

TEST(NonZero, ParsesAndFormatsNonZeroValues) {
  EXPECT_EQ(num::from_str<num::NonZeroI8>("-128").unwrap().get(), -128);
  EXPECT_EQ(num::NonZeroU64::from_str("18446744073709551615").unwrap().get(), UINT64_MAX);
  EXPECT_EQ(num::from_str<num::NonZeroIsize>("+7").unwrap().get(), 7);
  auto n = num::from_str<num::NonZeroI64>("-42").unwrap();
  // The third field pads "-42" to five columns, which adds two spaces to the one in the format
  // string. The value thus formats like a plain integer, in Debug form too.
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {:?} {:>5}", n, n, n), "-42 -42   -42");
  EXPECT_TRUE(num::NonZeroU8::new_(0).is_none());
  EXPECT_EQ(num::NonZeroU8::new_(3).unwrap().get(), 3);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", num::from_str<num::NonZeroU32>("0").unwrap_err()),
            "ParseIntError { kind: Zero }");
}

}  // namespace
