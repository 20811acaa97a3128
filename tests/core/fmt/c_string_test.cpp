// C strings format as text in a program that includes only the prelude
// (not the standard-types header): one definition of their formatting for
// every translation unit, so a `{:?}` here and one beside `std::string`
// print the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lang/prelude.h"

namespace {

std::string text(const nolm::String& s) {
  nolm::Str t = s.as_str();
  return std::string(t.data(), t.len);
}

TEST(CString, FormatsAsTextWithoutTheStandardTypesHeader) {
  const char* cs = "tab\there";
  char buf[] = "mut";
  char* ms = buf;
  const char* null = nullptr;
  const char* invalid =
      "a\xFF"
      "b";
  struct Row {
    nolm::String got;
    const char* want;
  };
  const Row rows[] = {
      {NOLM_FORMAT("{}", cs), "tab\there"},
      {NOLM_FORMAT("{:?}", cs), "\"tab\\there\""},
      {NOLM_FORMAT("{:<5}|{:?}", ms, ms), "mut  |\"mut\""},
      {NOLM_FORMAT("[{:>6}] {:?}", null, null), "[(null)] (null)"},
      {NOLM_FORMAT("{} {:?}", invalid, invalid), "a\uFFFDb \"a\\xFFb\""},
  };
  for (const Row& r : rows) EXPECT_EQ(text(r.got), r.want);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%p", static_cast<const void*>(cs));
  EXPECT_EQ(text(NOLM_FORMAT("{:p}", cs)), expected);
}

}  // namespace
