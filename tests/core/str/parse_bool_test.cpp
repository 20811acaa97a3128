// Booleans from text.
#include "core/src/str/parse_bool.h"

#include <gtest/gtest.h>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace str = nolm::core::str;

namespace {

TEST(ParseBool, AcceptsExactlyTrueAndFalse) {
  EXPECT_TRUE(str::parse_bool("true").unwrap());
  EXPECT_FALSE(str::parse_bool("false").unwrap());
  // Near misses: neither letter case nor surrounding space is forgiven, and a number or a cut-off
  // word is an error too.
  for (nolm::Str s : {nolm::Str(""), nolm::Str("True"), nolm::Str("1"), nolm::Str(" true"),
                      nolm::Str("false "), nolm::Str("tru")}) {
    EXPECT_TRUE(str::parse_bool(s).is_err()) << std::string(s.ptr, s.len);
  }
}

TEST(ParseBool, ErrorDisplaysItsMessagePadded) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", str::ParseBoolError{}),
            "provided string was not `true` or `false`");
  // The message has 41 characters, so a width of 45 leaves four spaces, two on each side. Padding
  // applies to the message as a whole.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:^45}]", str::ParseBoolError{}),
            "[  provided string was not `true` or `false`  ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", str::parse_bool("yes").unwrap_err()), "ParseBoolError");
}

}  // namespace
