// The C library version query, against the version glibc reports through
// confstr(_CS_GNU_LIBC_VERSION).
#include "std/src/sys/pal/unix/os.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {

using nolm::std::sys::pal::unix::os::glibc_version;
using nolm::std::sys::pal::unix::os::parse_glibc_version;

TEST(GlibcVersion, MatchesConfstr) {
  char buf[64] = {};
  // confstr returns 0 when the value is not available, otherwise the size it needs.
  ASSERT_GT(confstr(_CS_GNU_LIBC_VERSION, buf, sizeof buf), 0u);
  unsigned major = 0, minor = 0;
  // Both numbers must convert: "glibc 2.36" gives 2 and 36.
  ASSERT_EQ(sscanf(buf, "glibc %u.%u", &major, &minor), 2) << buf;
  auto v = glibc_version();
  ASSERT_TRUE(v.is_some());
  EXPECT_EQ(v->first, major);
  EXPECT_EQ(v->second, minor);
}

TEST(GlibcVersion, ParsesTheFirstTwoFields) {
  struct {
    const char* text;
    long major, minor;  // -1: nothing
  } cases[] = {{"2.36", 2, 36}, {"2.17.90", 2, 17}, {"10.0", 10, 0},  {"2", -1, -1}, {"2.", -1, -1},
               {".5", -1, -1},  {"a.b", -1, -1},    {"2.x1", -1, -1}, {"", -1, -1}};
  // A third field is ignored, so "2.17.90" gives 2 and 17. A missing, empty or non-numeric field
  // gives nothing, never a partial result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_glibc_version(nolm::Str::from_cstr(c.text));
    if (c.major < 0) {
      EXPECT_TRUE(v.is_none());
    } else {
      ASSERT_TRUE(v.is_some());
      // The casts avoid comparing unsigned fields with the signed table entries.
      EXPECT_EQ(long(v->first), c.major);
      EXPECT_EQ(long(v->second), c.minor);
    }
  }
}

}  // namespace
