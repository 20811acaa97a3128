// The case-mapping iterators of one character.
#include "core/src/char/case_mapping.h"

#include <gtest/gtest.h>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace ch = nolm::core::char_;

namespace {

// The ligature expands to F, F, I. Taking one from the front and one from the back leaves the
// middle F, which either end may take, after which both ends must report nothing.
TEST(CaseMappingIter, IteratesTheMappingFromBothEnds) {
  ch::ToUppercase it = ch::to_uppercase(U'ﬃ');
  EXPECT_EQ(it.len(), 3u);
  EXPECT_EQ(*it.next(), U'F');
  EXPECT_EQ(*it.next_back(), U'I');
  EXPECT_EQ(it.len(), 1u);
  EXPECT_EQ(*it.next_back(), U'F');
  EXPECT_TRUE(it.next().is_none());
  EXPECT_TRUE(it.next_back().is_none());

  ch::ToLowercase lower = ch::to_lowercase(U'İ');
  EXPECT_EQ(*lower.next(), U'i');
  EXPECT_EQ(*lower.next(), U'\u0307');
  EXPECT_TRUE(lower.next().is_none());

  ch::ToLowercase nul = ch::to_lowercase(U'\0');  // U+0000 is its own one-character mapping
  // A length of 1 shows that the zero character counts as content and is not taken for the end of
  // the mapping.
  EXPECT_EQ(nul.len(), 1u);
  EXPECT_EQ(*nul.next(), U'\0');
}

TEST(CaseMappingIter, DisplayWritesWhatIsLeft) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ch::to_uppercase(U'ß')), "SS");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ch::to_lowercase(U'İ')), "i\u0307");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ch::to_lowercase(U'Ω')), "ω");
  ch::ToUppercase it = ch::to_uppercase(U'ﬃ');
  (void)it.next();
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", it), "FI");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>5}]", ch::to_uppercase(U'a')), "[A]");  // no padding
}

}  // namespace
