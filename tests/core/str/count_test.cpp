// Character counting: the word-at-a-time counter against the byte loop and
// a direct count, at every alignment and across chunk boundaries.
#include "core/src/str/count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/fmt/formatter.h"
#include "core/src/str/iter.h"
#include "core/str/placed.h"
#include "core/str/utf8_reference.h"

namespace {

using nolm::Str;
using nolm::usize;
using nolm::core::str::count::char_count_general_case;
using nolm::core::str::count::do_count_chars;
using placed::Placed;
using utf8_reference::Bytes;

TEST(CountChars, RepeatedTwoByteCharacterAtEveryAlignment) {
  Bytes text;
  for (int i = 0; i < 500; ++i) text.insert(text.end(), {0xC3, 0xA9});  // é
  for (size_t offset = 0; offset < 16; ++offset) {
    Placed p(text, offset);
    EXPECT_EQ(do_count_chars(p.str()), 500u) << offset;
    EXPECT_EQ(char_count_general_case(p.str()), 500u);
  }
}

// Lengths cover texts without a whole aligned word, a single chunk with
// and without a partial group of four words, and several 192-word chunks.
TEST(CountChars, AgreesWithACharacterCountForManyLengthsAndAlignments) {
  utf8_reference::Generator gen(99);
  std::vector<size_t> char_counts;
  for (size_t n = 0; n < 80; ++n) char_counts.push_back(n);
  for (size_t n : {200u, 383u, 384u, 385u, 700u, 1535u, 1536u, 1537u, 3000u, 5000u})
    char_counts.push_back(n);
  for (size_t chars : char_counts) {
    const Bytes text = gen.valid_text(chars);
    for (size_t offset = 0; offset < 8; ++offset) {
      Placed p(text, offset);
      ASSERT_EQ(do_count_chars(p.str()), chars) << chars << " chars, offset " << offset;
      ASSERT_EQ(char_count_general_case(p.str()), chars);
      ASSERT_EQ(nolm::core::str::count::count_chars(p.str()), chars);
      ASSERT_EQ(nolm::core::fmt::count_chars(p.str()), chars);
      ASSERT_EQ(nolm::core::str::chars(p.str()).count(), chars);
    }
  }
}

// More than 255 non-continuation bytes land in each byte lane over a long
// ASCII text: the per-chunk sums must not overflow a lane.
TEST(CountChars, LongAsciiTextDoesNotOverflowTheLaneCounters) {
  const Bytes text(100000, 'x');
  for (size_t offset = 0; offset < 8; ++offset) {
    Placed p(text, offset);
    EXPECT_EQ(do_count_chars(p.str()), 100000u);
  }
  // Continuation bytes alone count as nothing.
  const Bytes conts(4096, 0x80);
  Placed c(conts, 0);
  EXPECT_EQ(do_count_chars(c.str()), 0u);
  EXPECT_EQ(char_count_general_case(c.str()), 0u);
}

}  // namespace
