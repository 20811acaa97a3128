// Every entry point that turns a char32_t into UTF-8 rejects a value that
// is not a Unicode scalar value, naming it, instead of writing bytes that
// are not UTF-8.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/src/str/affix.h"
#include "core/src/str/split.h"
#include "lang/prelude.h"
#include "support/panic_message.h"
#include "support/string_writer.h"

namespace {

using nolm::Str;
using nolm::String;

// Each way of writing or searching for a character is wrapped as a function of that character, so
// the loops below can try every entry point with every value. A new entry point needs only a new
// row.
TEST(ScalarValue, EveryWritingEntryPointRejectsNonScalars) {
  struct Value {
    char32_t c;
    const char* message;
  };
  // The first and last surrogate, the first value past the Unicode range and the largest 32-bit
  // value. The message names the value and says which of the two rules it breaks.
  const Value values[] = {
      {0xD800, "U+D800 is not a Unicode scalar value (a surrogate)"},
      {0xDFFF, "U+DFFF is not a Unicode scalar value (a surrogate)"},
      {0x110000, "U+110000 is not a Unicode scalar value (above U+10FFFF)"},
      {0xFFFFFFFF, "U+FFFFFFFF is not a Unicode scalar value (above U+10FFFF)"},
  };
  const std::pair<const char*, std::function<void(char32_t)>> entry_points[] = {
      {"String::push",
       [](char32_t c) {
         // A fresh string for each call keeps one call's outcome from affecting the next.
         String s;
         s.push(c);
       }},
      {"String::write_char",
       [](char32_t c) {
         String s;
         (void)s.write_char(c);
       }},
      {"String::from_chars",
       [](char32_t c) { (void)String::from_chars(nolm::Slice<const char32_t>(&c, 1)); }},
      {"format {}", [](char32_t c) { (void)NOLM_FORMAT("{}", c); }},
      {"format {:>3}", [](char32_t c) { (void)NOLM_FORMAT("{:>3}", c); }},
      {"a writer's write_char",
       [](char32_t c) {
         nolm_test::StringWriter w;
         (void)nolm::core::fmt::as_write(w).write_char(c);
       }},
      {"search", [](char32_t c) { (void)nolm::core::str::find("abc", c); }},
      {"split", [](char32_t c) { (void)nolm::core::str::split("abc", c).next(); }},
      {"starts_with", [](char32_t c) { (void)nolm::core::str::starts_with("abc", c); }},
  };
  for (const auto& entry : entry_points) {
    const char* name = entry.first;
    const std::function<void(char32_t)>& call = entry.second;
    for (const Value& v : values) {
      // The panic's text is caught and returned, so one failing entry point does not end the run.
      // A call that does not panic yields no text and fails the comparison too.
      auto msg = nolm_test::panic_message([&] { call(v.c); });
      EXPECT_EQ(msg, v.message) << name;
    }
    // The neighbours of the surrogate range and the largest scalar pass.
    for (char32_t ok : {char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0x10FFFF}}) {
      // No text means no panic, so a check that is too strict by one at either edge would show up
      // here.
      EXPECT_EQ(nolm_test::panic_message([&] { call(ok); }), std::nullopt) << name;
    }
  }
  // The loop above only shows that valid values do not panic; this checks that the largest one is
  // also written correctly, as its four UTF-8 bytes.
  String s;
  s.push(0x10FFFF);
  EXPECT_EQ(s, Str("\U0010FFFF"));
}

}  // namespace
