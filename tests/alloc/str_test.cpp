// Case conversion of whole texts.
#include "alloc/src/str.h"

#include <gtest/gtest.h>

#include <string>

#include "core/src/char/utf8.h"
#include "core/src/unicode/unicode_data.h"
#include "support/text.h"

namespace astr = nolm::alloc::str;
namespace conv = nolm::core::unicode::unicode_data::conversions;
using nolm::Str;
using nolm::usize;

namespace {

Str view(const std::string& s) {
  return Str(s.data(), s.size());
}
using nolm_test::text;

// Character by character through the context-free mappings.
std::string reference(const std::string& s, bool upper) {
  std::string out;
  const auto* b = reinterpret_cast<const nolm::u8*>(s.data());
  for (usize i = 0; i < s.size();) {
    usize n = 0;
    const char32_t c = nolm::core::char_::decode_utf8_unchecked(b + i, &n);
    i += n;
    const conv::CaseMapping m = upper ? conv::to_upper(c) : conv::to_lower(c);
    for (int k = 0; k < 3 && (k == 0 || m.chars[k] != 0); ++k) {
      nolm::u8 buf[4];
      out.append(reinterpret_cast<const char*>(buf),
                 nolm::core::char_::encode_utf8_raw_unchecked(m.chars[k], buf));
    }
  }
  return out;
}

TEST(StrToLowercase, FinalSigmaDependsOnTheNeighbouringCasedCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ΣΑΣ", "σας"},
      {"Σ", "σ"},        // nothing cased before it
      {"ΑΣ.Β", "ασ.β"},  // "." is case-ignorable and "Β" is cased
      {"ΑΣ.", "ας."},
      {"ΑΣ Β", "ας β"},          // a space is neither: the word ended
      {"aΣ", "aς"},              // any cased letter counts, not only Greek
      {"Α\u0301Σ", "α\u0301ς"},  // case-ignorable marks are skipped backwards
      {"ΑΣ\u0301", "ας\u0301"},  // and forwards
      {"ΑΣ\u0301Β", "ασ\u0301β"},
      {".Σ", ".σ"},
      {"ΑΣΣ", "ασς"},
      {"ὈΔΥΣΣΕΎΣ", "ὀδυσσεύς"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(text(astr::to_lowercase(Str::from_cstr(k.in))), k.out) << k.in;
}

TEST(StrCaseConversion, ExpandingMappings) {
  EXPECT_EQ(text(astr::to_lowercase("İ")), "i\u0307");
  EXPECT_EQ(text(astr::to_lowercase("İSTANBUL")), "i\u0307stanbul");
  EXPECT_EQ(text(astr::to_uppercase("ß")), "SS");
  EXPECT_EQ(text(astr::to_uppercase("straße")), "STRASSE");
  EXPECT_EQ(text(astr::to_uppercase("ﬃ")), "FFI");
  EXPECT_EQ(text(astr::to_uppercase("ǅ")), "Ǆ");
  EXPECT_EQ(text(astr::to_uppercase("ΐ")), "\u0399\u0308\u0301");  // three characters
  EXPECT_EQ(text(astr::to_uppercase("")), "");
  EXPECT_EQ(text(astr::to_lowercase("")), "");
}

TEST(StrCaseConversion, CapacityIsTheInputLengthUnlessAMappingExpands) {
  const std::string s = "Hello, World! Ünïcödé ΑΒΓ and more ASCII text";
  nolm::alloc::string::String lower = astr::to_lowercase(view(s));
  EXPECT_EQ(lower.len(), s.size());
  EXPECT_EQ(lower.capacity(), s.size());
  nolm::alloc::string::String upper = astr::to_uppercase("ßßßß");
  EXPECT_EQ(text(upper), "SSSSSSSS");
  EXPECT_GE(upper.capacity(), 8u);
}

// The 16-byte ASCII blocks, the byte-wise tail and the switch to decoding
// at every position: every length up to 48 and a non-ASCII character
// inserted at every offset, against the character-by-character reference.
TEST(StrCaseConversion, AsciiBlocksAndTheSwitchToDecodingAgreeWithTheMappings) {
  const std::string alphabet = "@AZ[`az{09 ~MixedCASEtext_With-Symbols!?ZzAa";
  for (usize len = 0; len <= 48; ++len) {
    std::string base;
    for (usize i = 0; i < len; ++i) base.push_back(alphabet[(i * 7) % alphabet.size()]);
    for (usize at = 0; at <= len; ++at) {
      for (const char* insert : {"", "É", "Ω", "ſ", "\xc2\x80"}) {
        std::string s = base;
        s.insert(at, insert);
        EXPECT_EQ(text(astr::to_lowercase(view(s))), reference(s, false)) << s;
        EXPECT_EQ(text(astr::to_uppercase(view(s))), reference(s, true)) << s;
      }
    }
  }
}

}  // namespace
