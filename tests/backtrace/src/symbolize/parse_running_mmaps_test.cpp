// "/proc/self/maps" lines: the kernel's own lines against an independent
// reading of them, and each malformed form with its error text.
#include "backtrace/src/symbolize/parse_running_mmaps.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <string>

namespace {

using nolm::Str;
using nolm::std::backtrace_engine::symbolize::parse_running_mmaps::MapsEntry;

// The length is passed along with the pointer, so the text's extent never depends on a terminating
// NUL.
Str str(const std::string& s) {
  return Str(s.data(), s.size());
}

}  // namespace

// Each line of the live map is read twice, once by from_str and once by sscanf, and the two
// readings are compared field by field. A line that fails to parse stops the test and is printed,
// since the later checks need a parsed value.
TEST(MapsEntry, ParsesEveryLineOfThisProcessLikeTheKernelWroteIt) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int lines = 0;
  int files = 0;
  while (std::getline(maps, line)) {
    ++lines;
    auto parsed = MapsEntry::from_str(str(line));
    ASSERT_TRUE(parsed.is_ok()) << line;
    const MapsEntry& e = parsed.value();
    unsigned long long start, end, offset, inode;
    unsigned major, minor;
    // Room for the four permission characters and the NUL that %4s appends.
    char perms[5];
    int path_at = 0;
    // The seven conversions counted are the two addresses, the permissions, the offset, the two
    // device numbers and the inode; %n stores a position without being counted. The blank before
    // %n skips the column padding, so path_at lands on the first character of the path, or on the
    // end of the line when there is none.
    ASSERT_EQ(sscanf(line.c_str(), "%llx-%llx %4s %llx %x:%x %llu %n", &start, &end, perms, &offset,
                     &major, &minor, &inode, &path_at),
              7)
        << line;
    EXPECT_EQ(e.address_start, start);
    EXPECT_EQ(e.address_end, end);
    // The permissions are compared with an explicit length of 4, so the field needs no terminator.
    EXPECT_EQ(std::string(e.perms, 4), perms);
    EXPECT_EQ(e.offset, offset);
    EXPECT_EQ(e.dev_major, major);
    EXPECT_EQ(e.dev_minor, minor);
    EXPECT_EQ(e.inode, inode);
    std::string path(e.pathname.data(), e.pathname.size());
    EXPECT_EQ(path, line.substr(static_cast<size_t>(path_at)));
    // A mapped file's inode is the one the file system reports.
    struct stat st;
    // This is a condition and not an expectation because a mismatch can be legitimate: names such
    // as [heap] are not files, and a mapped file may have been deleted or replaced since. Such
    // lines just leave the count alone.
    if (!path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 &&
        static_cast<unsigned long long>(st.st_ino) == inode) {
      ++files;
    }
  }
  // Without these two lower bounds the test would pass with nothing compared, for example if the
  // map could not be opened.
  EXPECT_GT(lines, 5);
  EXPECT_GT(files, 0);
}

TEST(MapsEntry, KeepsSpacesInsideThePathAndAcceptsAnEmptyOne) {
  // Only the run of blanks before the path separates fields; the single and double blanks inside
  // it must survive.
  auto e = MapsEntry::from_str("7f00-7f10 rw-p 00000000 00:00 0          /tmp/a b  c");
  ASSERT_TRUE(e.is_ok());
  EXPECT_EQ(e.value().pathname, Str("/tmp/a b  c"));
  // The line stops right after the inode, without even a trailing blank, and that is still a valid
  // anonymous mapping.
  auto anon = MapsEntry::from_str("7f00-7f10 rw-p 00000000 00:00 0");
  ASSERT_TRUE(anon.is_ok());
  EXPECT_TRUE(anon.value().pathname.is_empty());
  EXPECT_EQ(anon.value().address_end, 0x7f10u);
}

TEST(MapsEntry, ReadsEveryInodeTheKernelCanWrite) {
  // The kernel prints the inode with "%lu": up to 20 digits.
  auto e = MapsEntry::from_str("7f00-7f10 r--p 00000000 00:2f 18446744073709551615   /mnt/x");
  ASSERT_TRUE(e.is_ok());
  EXPECT_EQ(e.value().inode, 18446744073709551615ull);
  EXPECT_EQ(e.value().pathname, Str("/mnt/x"));
  // One more than the largest 64-bit value must be refused and not wrap around to inode 0.
  EXPECT_TRUE(MapsEntry::from_str("7f00-7f10 r--p 0 00:2f 18446744073709551616 /mnt/x").is_err());
}

// The rows break the fields from left to right while keeping the earlier ones valid, so the error
// text tells at which field parsing stopped. An empty side of the range, as in "-7f00", counts as
// a bad number and not as a missing range, and a bad inode gives the same number error although
// inodes are decimal.
TEST(MapsEntry, NamesWhatIsWrongWithAMalformedLine) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"", "Couldn't find address"},
      {"   ", "Couldn't find address"},
      {"7f00 r-xp 0 00:00 0", "Couldn't parse address range"},
      {"7f00-zz r-xp 0 00:00 0", "Couldn't parse hex number"},
      {"-7f00 r-xp 0 00:00 0", "Couldn't parse hex number"},
      {"7f00-7f10", "Couldn't find permissions"},
      {"7f00-7f10 r-xps 0 00:00 0", "too many perms"},
      {"7f00-7f10 r-x 0 00:00 0", "insufficient perms"},
      {"7f00-7f10 r-xp", "Couldn't find offset"},
      {"7f00-7f10 r-xp 0x10 00:00 0", "Couldn't parse hex number"},
      {"7f00-7f10 r-xp 0", "Couldn't find dev"},
      {"7f00-7f10 r-xp 0 0000 0", "Couldn't parse dev"},
      {"7f00-7f10 r-xp 0 0g:00 0", "Couldn't parse hex number"},
      {"7f00-7f10 r-xp 0 00:00", "Couldn't find inode"},
      {"7f00-7f10 r-xp 0 00:00 12x /bin/sh", "Couldn't parse hex number"},
  };
  for (const Case& c : cases) {
    auto e = MapsEntry::from_str(Str::from_cstr(c.line));
    ASSERT_TRUE(e.is_err()) << "'" << c.line << "'";
    EXPECT_EQ(e.error(), Str::from_cstr(c.error)) << "'" << c.line << "'";
  }
}

TEST(MapsEntry, OneBadLineAbandonsTheWholeList) {
  using nolm::std::backtrace_engine::symbolize::parse_running_mmaps::parse_maps;
  nolm::alloc::vec::Vec<MapsEntry> out;
  // The first line ends in "\r\n", and the path expected below is "/a" without the carriage
  // return.
  EXPECT_TRUE(parse_maps("7f00-7f10 r-xp 0 00:00 0 /a\r\n7f10-7f20 r--p 0 00:00 0 /b\n", &out));
  ASSERT_EQ(out.len(), 2u);
  EXPECT_EQ(out[0].pathname, Str("/a"));
  // The list still holds two entries from the call above. After the failure it must be empty:
  // neither those entries nor the "/a" line parsed before the broken one may remain.
  EXPECT_FALSE(parse_maps("7f00-7f10 r-xp 0 00:00 0 /a\nbroken\n7f10-7f20 r--p 0 00:00 0\n", &out));
  EXPECT_EQ(out.len(), 0u);
}
