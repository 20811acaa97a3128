// The generated property and case tables against the plain ranges of the
// Unicode Character Database in ucd_ranges.txt (written by the same
// generator from the same data, but as uncompressed ranges): every code
// point, every predicate, both case mappings.
#include "core/src/unicode/unicode_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/src/char/methods.h"

namespace ud = nolm::core::unicode::unicode_data;
namespace ch = nolm::core::char_;
using nolm::u32;
using nolm::usize;

namespace {

// One past the last code point, U+10FFFF. Surrogates are counted too, so a code point can serve
// directly as the index into the tables below.
constexpr u32 NUM_CODE_POINTS = 0x110000;

// The parsed reference data. A property is one bit per code point; the simple mappings hold one
// target per code point, and the special ones hold whole sequences that take precedence over them.
struct UcdData {
  std::map<std::string, std::vector<bool>> properties;
  std::vector<u32> simple_lower, simple_upper;
  std::map<u32, std::vector<u32>> special_lower, special_upper;
  bool loaded = false;
};

// Parses the file on the first call and keeps the result for the life of the process, so
// references into it stay valid. A header row sets `kind` and `name`, and the data rows after it
// belong to that section until the next header.
const UcdData& ucd() {
  static const UcdData data = [] {
    UcdData d;
    d.simple_lower.resize(NUM_CODE_POINTS);
    d.simple_upper.resize(NUM_CODE_POINTS);
    // Code points without a row map to themselves, so the file needs to list just those that
    // change.
    for (u32 c = 0; c < NUM_CODE_POINTS; ++c) d.simple_lower[c] = d.simple_upper[c] = c;
    std::ifstream in(NOLM_SOURCE_DIR "/tests/core/unicode/ucd_ranges.txt");
    // An unreadable file leaves `loaded` false, which the tests check before comparing anything.
    if (!in) return d;
    std::string line, kind, name;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream row(line);
      if (line.rfind("property ", 0) == 0 || line.rfind("simple ", 0) == 0 ||
          line.rfind("special ", 0) == 0) {
        row >> kind >> name;
        // Sizing the set at its header lets a section without rows still be told apart from a
        // property that is absent, whose vector is empty.
        if (kind == "property") d.properties[name].assign(NUM_CODE_POINTS, false);
        continue;
      }
      if (kind == "property") {
        u32 first, last;
        row >> std::hex >> first >> last;
        for (u32 c = first; c <= last; ++c) d.properties[name][c] = true;
      } else if (kind == "simple") {
        u32 first, last;
        long step, delta;
        // The bounds are hexadecimal but step and delta are decimal, hence the switch in mid-row.
        // The step allows for ranges that skip code points: with a step of 2, every second one is
        // mapped.
        row >> std::hex >> first >> last >> std::dec >> step >> delta;
        auto& table = name == "lower" ? d.simple_lower : d.simple_upper;
        for (u32 c = first; c <= last; c += static_cast<u32>(step)) {
          // The sum is formed in a signed type because a delta may be negative: 0x61 with a delta
          // of -32 gives 0x41.
          table[c] = static_cast<u32>(static_cast<long>(c) + delta);
        }
      } else {
        u32 code, m;
        row >> std::hex >> code;
        std::vector<u32> mapping;
        while (row >> m) mapping.push_back(m);
        (name == "lower" ? d.special_lower : d.special_upper)[code] = mapping;
      }
    }
    d.loaded = true;
    return d;
  }();
  return data;
}

// An unknown name yields an empty vector instead of a failure here; the size check in the first
// test is what reports it.
const std::vector<bool>& property(const char* name) {
  static const std::vector<bool> empty;
  auto it = ucd().properties.find(name);
  return it == ucd().properties.end() ? empty : it->second;
}

// A special mapping replaces the simple one entirely. For 0xDF in upper case the result is
// therefore the pair S, S; without a special entry it is a sequence of one.
std::vector<u32> expected_mapping(const std::vector<u32>& simple,
                                  const std::map<u32, std::vector<u32>>& special, u32 c) {
  auto it = special.find(c);
  if (it != special.end()) return it->second;
  return {simple[c]};
}

// Unused slots are 0 and end the sequence. The first slot is taken unconditionally, because U+0000
// maps to itself and would otherwise come out empty.
std::vector<u32> chars_of(const ud::conversions::CaseMapping& m) {
  std::vector<u32> out{static_cast<u32>(m.chars[0])};
  for (int i = 1; i < 3 && m.chars[i] != 0; ++i) out.push_back(static_cast<u32>(m.chars[i]));
  return out;
}

std::string hex(u32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", c);
  return buf;
}

// Guards the tests below against passing on poor data: sections must exist at full size, and a few
// known values must have been parsed. The count of alphabetic code points catches a file that was
// cut short or read in the wrong base.
TEST(UnicodeTables, TestDataIsPresentAndPlausible) {
  ASSERT_TRUE(ucd().loaded) << "tests/core/unicode/ucd_ranges.txt not readable";
  for (const char* name : {"alphabetic", "lowercase", "uppercase", "white_space", "numeric",
                           "cased", "case_ignorable", "grapheme_extend", "printable"}) {
    ASSERT_EQ(property(name).size(), NUM_CODE_POINTS) << name;
  }
  usize alphabetic = 0;
  for (bool b : property("alphabetic")) alphabetic += b;
  EXPECT_GT(alphabetic, 100000u);
  EXPECT_EQ(ucd().simple_lower['A'], u32{'a'});
  EXPECT_EQ(ucd().special_upper.at(0xDF), (std::vector<u32>{'S', 'S'}));
}

// One pass over all code points per predicate, through both the raw table
// lookups and the public predicates with their ASCII fast paths.
TEST(UnicodeTables, EveryPredicateAgreesWithTheDatabaseOnEveryCodePoint) {
  ASSERT_TRUE(ucd().loaded);
  struct Case {
    const char* name;
    bool (*lookup)(char32_t);
    bool (*predicate)(char32_t);
  };
  // Both columns must give the same answer, so a mistake in a fast path shows up even when the
  // table is right. Printable has a single function, which fills both.
  const Case cases[] = {
      {"alphabetic", &ud::alphabetic::lookup_slow, &ch::is_alphabetic},
      {"lowercase", &ud::lowercase::lookup, &ch::is_lowercase},
      {"uppercase", &ud::uppercase::lookup, &ch::is_uppercase},
      {"white_space", &ud::white_space::lookup, &ch::is_whitespace},
      {"numeric", &ud::n::lookup_slow, &ch::is_numeric},
      {"cased", &ud::cased::lookup_slow, &ch::is_cased},
      {"case_ignorable", &ud::case_ignorable::lookup_slow, &ch::is_case_ignorable},
      {"grapheme_extend", &ud::grapheme_extend::lookup_slow, &ch::is_grapheme_extended},
      {"printable", &nolm::core::unicode::printable::is_printable,
       &nolm::core::unicode::printable::is_printable},
  };
  for (const Case& k : cases) {
    const std::vector<bool>& set = property(k.name);
    usize wrong = 0;
    for (u32 c = 0; c < NUM_CODE_POINTS; ++c) {
      const bool lookup = k.lookup(c);
      const bool predicate = k.predicate(c);
      if (lookup != set[c] || predicate != set[c]) {
        // The first five mismatches are reported in detail and the rest just counted, so one bad
        // table does not flood the log; the total is checked after the loop.
        if (++wrong <= 5) {
          ADD_FAILURE() << k.name << " at " << hex(c) << ": table " << lookup << ", predicate "
                        << predicate << ", database " << set[c];
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << k.name;
  }
}

TEST(UnicodeTables, CaseMappingsAgreeWithTheDatabaseOnEveryCodePoint) {
  ASSERT_TRUE(ucd().loaded);
  usize wrong = 0;
  for (u32 c = 0; c < NUM_CODE_POINTS; ++c) {
    // The predicates above do cover the surrogates, but case mapping is compared for characters
    // alone.
    if (c >= 0xD800 && c < 0xE000) continue;  // not characters
    const auto lower = expected_mapping(ucd().simple_lower, ucd().special_lower, c);
    const auto upper = expected_mapping(ucd().simple_upper, ucd().special_upper, c);
    const auto got_lower = chars_of(ud::conversions::to_lower(c));
    const auto got_upper = chars_of(ud::conversions::to_upper(c));
    if (got_lower != lower || got_upper != upper) {
      if (++wrong <= 5) ADD_FAILURE() << "case mapping of " << hex(c);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Expectations written by hand, so they hold independently of the range file. Several sit at an
// edge: 0x1F189 is upper case and the next code point is not.
TEST(UnicodeTables, PropertiesOfKnownCharacters) {
  EXPECT_TRUE(ch::is_whitespace(0x3000));
  EXPECT_TRUE(ch::is_whitespace(0x0085));
  EXPECT_TRUE(ch::is_whitespace(0x1680));
  EXPECT_TRUE(ch::is_whitespace(0x2029));
  EXPECT_FALSE(ch::is_whitespace(0x200B));
  EXPECT_FALSE(ch::is_whitespace(0x180E));
  EXPECT_TRUE(ch::is_grapheme_extended(0x0301));
  EXPECT_FALSE(ch::is_grapheme_extended('a'));
  EXPECT_TRUE(ch::is_lowercase(0x00AA));   // ª, the first non-ASCII lowercase
  EXPECT_TRUE(ch::is_uppercase(0x1F189));  // squared Latin capital Z
  EXPECT_FALSE(ch::is_uppercase(0x1F18A));
  EXPECT_TRUE(ch::is_numeric(0x0663));  // Arabic-Indic digit three
  EXPECT_TRUE(ch::is_numeric(0x2167));  // Roman numeral eight
  EXPECT_TRUE(ch::is_alphabetic(0x4E00));
  EXPECT_FALSE(ch::is_alphabetic(0x10FFFF));
  EXPECT_TRUE(ch::is_case_ignorable('.'));
  EXPECT_TRUE(ch::is_case_ignorable(0x00AD));
  EXPECT_FALSE(ch::is_cased(0x00A9));
  EXPECT_TRUE(ch::is_cased(0x00AA));
}

// Also independent of the range file. The rows cover sequences of one, two and three characters,
// and mappings that do not reverse: 0x1E9E lowers to 0xDF, but 0xDF raises to S, S. The row for 0
// depends on `chars_of` keeping its first slot.
TEST(UnicodeTables, CaseMappingsOfKnownCharacters) {
  struct Case {
    u32 c;
    std::vector<u32> lower, upper;
  };
  const Case cases[] = {
      {'A', {'a'}, {'A'}},
      {'z', {'z'}, {'Z'}},
      {0, {0}, {0}},
      {0x130, {0x69, 0x307}, {0x130}},          // İ
      {0xDF, {0xDF}, {'S', 'S'}},               // ß
      {0xFB03, {0xFB03}, {'F', 'F', 'I'}},      // ﬃ
      {0x390, {0x390}, {0x399, 0x308, 0x301}},  // ΐ
      {0x3A3, {0x3C3}, {0x3A3}},                // Σ: σ out of context
      {0xA7CE, {0xA7CF}, {0xA7CE}},
      {0xA7CF, {0xA7CF}, {0xA7CE}},
      {0x16EA0, {0x16EBB}, {0x16EA0}},
      {0x16EBB, {0x16EBB}, {0x16EA0}},
      {0x1E9E, {0xDF}, {0x1E9E}},  // capital sharp s
  };
  for (const Case& k : cases) {
    EXPECT_EQ(chars_of(ud::conversions::to_lower(k.c)), k.lower) << hex(k.c);
    EXPECT_EQ(chars_of(ud::conversions::to_upper(k.c)), k.upper) << hex(k.c);
  }
}

}  // namespace
