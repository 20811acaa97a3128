// The engine and the padding routines, through format strings and through
// records built by hand.
#include "core/src/fmt/formatter.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/prelude.h"
#include "support/string_writer.h"

using nolm::Str;
using nolm::u16;
using nolm::u32;
using nolm::usize;
using nolm_test::FailingWriter;
using nolm_test::format_to_string;
using nolm_test::StringWriter;
namespace fmt = nolm::core::fmt;

namespace {

// Formats text, numbers, pointers, characters and nested records, and compares the resulting text
// with literals written out by hand. The tests come at the engine from two sides: through format
// strings, and through records, formatters and number parts put together by hand. A StringWriter
// collects the output and also the list of separate write calls, so some tests pin how the text is
// split as well as what it says. A FailingWriter accepts a given number of writes and then reports
// an error, which shows where output stops and whether a formatter's options survive the early
// return.
TEST(FormatEngine, PadsTextByAlignmentFillAndPrecision) {
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:5}]", "ab"), "[ab   ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>5}]", "ab"), "[   ab]");
  // Three spare columns split as one on the left and two on the right: centring gives the odd
  // column to the right side.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:^5}]", "ab"), "[ ab  ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<5}]", "ab"), "[ab   ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:*^7}]", "abc"), "[**abc**]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:*^6}]", "abc"), "[*abc**]");
  // Precision counts characters, not bytes: "hé" is two characters but three bytes in UTF-8, so a
  // byte limit of 2 would cut the é in half.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.2}]", "héllo"), "[hé]");
  // The text is cut to two characters first and then padded from that length, which gives three
  // spaces.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>5.2}]", "héllo"), "[   hé]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.0}]", "abc"), "[]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.10}]", "abc"), "[abc]");
  // Width counts characters as well: the nine bytes hold three characters, so a width of 3 is
  // already met.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:3}]", "日本語"), "[日本語]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:4}]", "日本語"), "[日本語 ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:é>4}]", "x"), "[éééx]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:😀^3}]", "x"), "[😀x😀]");
  // 40 characters of mixed widths: counted by the word-at-a-time counter.
  std::string long_text = "ααααααααααααααααααααabcdefghijabcdefghij";
  // The text is 60 bytes long, so a byte count would exceed 41 and add no padding, while the
  // character count leaves room for exactly one space.
  EXPECT_EQ(format_to_string(NOLM_FORMAT_ARGS("{:>41}", Str(long_text.data(), long_text.size()))),
            " " + long_text);
}

TEST(FormatEngine, PadsIntegersWithSignPrefixAndZeros) {
  // The sign counts towards the width and comes before the zeros: one sign, two zeros and one
  // digit make 4.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:04}]", -5), "[-005]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:+4}]", 5), "[  +5]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<4}]", 5), "[5   ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:^5}]", 5), "[  5  ]");
  // Width 6 includes the prefix, and the zeros go between it and the digits: "0x", two zeros,
  // "ff".
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#06x}]", 255), "[0x00ff]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<#06x}]", 255), "[0x00ff]");  // zeros ignore alignment
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#x}]", 255), "[0xff]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:x}]", 255), "[ff]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#X}]", 255), "[0xFF]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#o}]", 8), "[0o10]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#b}]", 5), "[0b101]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:+}]", 0), "[+0]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:2}]", -123), "[-123]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:+05}]", 7), "[+0007]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:*>+6}]", 7), "[****+7]");
}

TEST(FormatEngine, IntegerExtremesAndRadixesOfEveryWidth) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", static_cast<nolm::i8>(-128)), "-128");
  // A hexadecimal form shows the two's complement bits of the argument's own width, so an 8-bit -1
  // gives two digits, not eight.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x}", static_cast<nolm::i8>(-1)), "ff");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x}", static_cast<nolm::i16>(-2)), "fffe");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:o}", static_cast<nolm::u8>(255)), "377");
  nolm::u128 max128 = ~static_cast<nolm::u128>(0);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", max128), "340282366920938463463374607431768211455");
  // The shift is done on the unsigned type because 2^127 does not fit in i128; the conversion then
  // yields the minimum value.
  nolm::i128 min128 = static_cast<nolm::i128>(static_cast<nolm::u128>(1) << 127);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", min128), "-170141183460469231731687303715884105728");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x}", max128), "ffffffffffffffffffffffffffffffff");
  // 10^20 is above the largest 64-bit value, about 1.8 * 10^19, so it is built as a 128-bit
  // product of two 64-bit factors.
  nolm::u128 ten20 = static_cast<nolm::u128>(10000000000ull) * 10000000000ull;
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ten20), "100000000000000000000");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?} {:x?} {:X?} {:#x?}", 255, 255, 255, 255), "255 ff FF 0xff");
}

TEST(FormatEngine, TakesWidthAndPrecisionFromArguments) {
  usize w = 6;
  // `1$` reads the width from argument 1, which is then not printed by itself.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:1$}]", "ab", w), "[ab    ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>1$}|{0:<1$}]", "ab", w), "[    ab|ab    ]");
  // `.*` takes two arguments in turn, first the precision and then the value.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.*}]", 3, "abcdef"), "[abc]");
  // With an explicit index, `.*` still takes its precision from the next implicit argument, here
  // argument 0, while the value comes from argument 1.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{1:.*}]", 2, "abcdef"), "[ab]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>1$.2$}]", "abcdef", 5, 3), "[  abc]");
  // One argument can serve twice: 4 is the value and also its own width.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:0$}]", 4), "[   4]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{1} {0} {1:?}", "a", "b"), "b a \"b\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{{}} {{{}}}", 1), "{} {1}");
}

// A record built by hand, as a compiler would lay it out.
struct HandRecord {
  // The value pointer is ignored, which is why the records below can pass nullptr as the value.
  static fmt::Result write_x(const void*, fmt::Formatter& f) { return f.write_str("X"); }
  // Writes the formatter's width so tests can see which options it got.
  static fmt::Result write_width(const void*, fmt::Formatter& f) {
    std::string s = std::to_string(f.options().width);
    // The Str points at the bytes of s, so s has to stay alive until write_str returns.
    return f.write_str(Str(s.data(), s.size()));
  }
};

TEST(FormatEngine, WritesPiecesArgumentsAndTrailingPieceInOrder) {
  Str pieces[] = {"a", "b", ""};
  fmt::ArgEntry args[] = {fmt::ArgEntry::from_value(nullptr, &HandRecord::write_x),
                          fmt::ArgEntry::from_value(nullptr, &HandRecord::write_x)};
  StringWriter w;
  // With no placeholders, the arguments are taken in order, one after each piece, and the third
  // piece has no argument behind it.
  fmt::Arguments rec{pieces, 3, args, 2, nullptr, 0};
  ASSERT_TRUE(fmt::write(fmt::as_write(w), rec).is_ok());
  EXPECT_EQ(w.out, "aXbX");
  // The empty trailing piece is still written.
  ASSERT_EQ(w.calls.size(), 5u);
  EXPECT_EQ(w.calls.back(), "");

  // An empty piece inside the loop is skipped.
  Str pieces2[] = {"", "-"};
  StringWriter w2;
  fmt::Arguments rec2{pieces2, 2, args, 2, nullptr, 0};
  ASSERT_TRUE(fmt::write(fmt::as_write(w2), rec2).is_ok());
  EXPECT_EQ(w2.out, "X-X");
  // The calls are "X", "-" and "X". There are as many pieces as arguments here, so no trailing
  // piece follows.
  EXPECT_EQ(w2.calls.size(), 3u);
}

TEST(FormatEngine, ResolvesCountSpecificationsOfPlaceholders) {
  Str pieces[] = {"<", ">"};
  fmt::ArgEntry args[] = {fmt::ArgEntry::from_value(nullptr, &HandRecord::write_width),
                          fmt::ArgEntry::from_count(42)};
  // The second count refers to args[1], so the width becomes 42 and write_width prints it. The
  // first count is Unset.
  fmt::Placeholder ph[] = {{{fmt::CountSpec::Unset, 9, 0},
                            {fmt::CountSpec::FromArgument, 0, 1},
                            0,
                            fmt::flags::DEFAULT | fmt::flags::HAS_WIDTH}};
  StringWriter w;
  ASSERT_TRUE(fmt::write(fmt::as_write(w), fmt::Arguments{pieces, 2, args, 2, ph, 1}).is_ok());
  EXPECT_EQ(w.out, "<42>");
}

TEST(FormatEngine, StopsAtTheFirstFailure) {
  // The complete text takes five writes of one character each: a, 1, b, 2, c. A budget of n writes
  // therefore leaves exactly the first n characters, and 0 to 3 writes are too few to finish.
  for (int n = 0; n < 4; ++n) {
    FailingWriter w(n);
    fmt::Result r = fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("a{}b{}c", 1, 2));
    EXPECT_TRUE(r.is_err()) << n;
    EXPECT_EQ(w.out, std::string("a1b2c").substr(0, n)) << n;
  }
  // Fill characters go out one write at a time. The first space is accepted and the second fails,
  // so the "x" must not be attempted.
  FailingWriter padded(1);
  EXPECT_TRUE(fmt::write(fmt::as_write(padded), NOLM_FORMAT_ARGS("{:>4}", "x")).is_err());
  EXPECT_EQ(padded.out, " ");
}

// Sign-aware zero padding switches the formatter to fill '0', right-aligned,
// while it writes; the placeholder's own options are back afterwards, also
// when the writer fails part-way.
TEST(FormatEngine, ZeroPaddingRestoresTheOptionsOnEveryExit) {
  const fmt::FormattingOptions given{
      fmt::flags::DEFAULT | fmt::flags::ZERO_FILL | fmt::flags::PLUS_SIGN | fmt::flags::HAS_WIDTH,
      9, 0};
  // Compares field by field, so a change to the flags, the width or the precision shows up.
  auto same = [&](const fmt::FormattingOptions& o) {
    return o.flags == given.flags && o.width == given.width && o.precision == given.precision;
  };
  // With n = 0 the sign itself fails; larger n get past the sign and fail among the zeros, while
  // the temporary options are in force. Both the integer and the floating-point route are checked.
  for (int n = 0; n < 4; ++n) {
    FailingWriter w(n);
    fmt::Formatter f(fmt::as_write(w), given);
    EXPECT_TRUE(f.pad_integral(true, "0x", "12").is_err()) << n;
    EXPECT_TRUE(same(f.options())) << n;

    FailingWriter v(n);
    fmt::Formatter g(fmt::as_write(v), given);
    EXPECT_TRUE(fmt::Display<double>::fmt(-1.5, g).is_err()) << n;
    EXPECT_TRUE(same(g.options())) << n;
  }
  FailingWriter all(100);
  fmt::Formatter f(fmt::as_write(all), given);
  ASSERT_TRUE(f.pad_integral(true, "0x", "12").is_ok());
  ASSERT_TRUE(fmt::Display<double>::fmt(-1.5, f).is_ok());
  // Both texts are 9 wide: a sign, six zeros and "12", then a sign, five zeros and "1.5". The
  // second call uses the same formatter, so it depends on the first one having put the options
  // back. The "0x" is missing because the alternate flag is not set.
  EXPECT_EQ(all.out, "+00000012-000001.5");
}

TEST(FormatEngine, FormatsPointers) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:p}", reinterpret_cast<void*>(0x10)), "0x10");
  // The alternate form fills up to the full pointer size when no width is given: "0x" and 16
  // digits for a 64-bit address.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#p}", reinterpret_cast<void*>(0x10)), "0x0000000000000010");
  // A width in the placeholder takes precedence over the full pointer size: "0x" and six digits
  // make 8.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#8p}", reinterpret_cast<void*>(0x10)), "0x000010");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", reinterpret_cast<const int*>(0xdeadbeef)), "0xdeadbeef");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>6p}]", reinterpret_cast<void*>(0xab)), "[  0xab]");
}

TEST(FormatEngine, DebugEscapesTextAndCharacters) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "a\"\\"), "\"a\\\"\\\\\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "tab\there\n\r"), "\"tab\\there\\n\\r\"");
  // The length is passed explicitly because the text contains a null byte, where a plain C string
  // would end.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Str("a\0b", 3)), "\"a\\0b\"");
  // A combining mark standing alone is escaped by its code point, while the precomposed é below is
  // printed unchanged.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "\u0301"), "\"\\u{301}\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "é"), "\"é\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "\x7f\x01"), "\"\\u{7f}\\u{1}\"");
  // Just the quote that delimits the form is escaped: a single quote stays plain inside a string,
  // and a double quote stays plain inside a character.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", "'"), "\"'\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'\''), "'\\''");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'"'), "'\"'");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'\n'), "'\\n'");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'\u0301'), "'\\u{301}'");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", U'é'), "'é'");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", 'a'), "'a'");
  // Debug ignores width.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>8?}", "ab"), "\"ab\"");
}

TEST(FormatEngine, DebugOfTextWritesPlainRunsInOneCall) {
  StringWriter w;
  ASSERT_TRUE(fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{:?}", "hello\tworld")).is_ok());
  EXPECT_EQ(w.out, "\"hello\\tworld\"");
  // The tab ends the first run, so its escape is a write of its own between the two words, and the
  // delimiting quotes are separate writes too.
  std::vector<std::string> expected = {"\"", "hello", "\\t", "world", "\""};
  EXPECT_EQ(w.calls, expected);
}

TEST(FormatEngine, DisplaysCharactersBooleansUnitAndError) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{}{}", U'x', U'€'), "x€");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>3}]", U'€'), "[  €]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:^7}|{:?}]", true, false), "[ true  |false]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", nolm::Unit{}), "()");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", fmt::Error{}), "Error");
  // The message has 45 characters, so width 50 adds five spaces. The Debug form in the next check
  // ignores its width.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>50}]", fmt::Error{}),
            "[     an error occurred when formatting an argument]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:8?}]", fmt::Error{}), "[Error]");
}

TEST(FormatEngine, NestedRecordsIgnoreTheOuterOptions) {
  // The inner record writes straight through with its own placeholders, so the outer width of 20
  // adds no padding around "1-2".
  EXPECT_EQ(NOLM_TEST_FORMAT("<{:>20}>", NOLM_FORMAT_ARGS("{}-{}", 1, 2)), "<1-2>");
}

namespace pf = nolm::core::num::fmt;

TEST(FormattedParts, MeasureAndRender) {
  const char* digits = "123";
  // A zeros part stands for a run of '0' characters by its count alone, and a number part is
  // turned into decimal digits when it is rendered.
  pf::Part parts[] = {pf::Part::bytes(Str(digits, 3)), pf::Part::zeros(70), pf::Part::number(4567),
                      pf::Part::number(0)};
  pf::Formatted f{"-", parts, 4};
  // 79 bytes in total, which fits the 100-byte buffer below; the later attempt with 10 bytes has
  // to report none.
  EXPECT_EQ(f.len(), 1u + 3 + 70 + 4 + 1);
  nolm::u8 buf[100];
  nolm::Option<usize> n = f.write(buf, sizeof buf);
  ASSERT_TRUE(n.is_some());
  std::string expected = "-123" + std::string(70, '0') + "45670";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *n), expected);
  EXPECT_TRUE(f.write(buf, 10).is_none());
  // The length of a number part changes at the powers of ten, so both sides of 10 and 10000 are
  // checked.
  EXPECT_EQ(pf::Part::number(9).len(), 1u);
  EXPECT_EQ(pf::Part::number(10).len(), 2u);
  EXPECT_EQ(pf::Part::number(9999).len(), 4u);
  EXPECT_EQ(pf::Part::number(10000).len(), 5u);

  StringWriter w;
  ASSERT_TRUE(fmt::Formatter::write_formatted_parts(fmt::as_write(w), f).is_ok());
  EXPECT_EQ(w.out, expected);
  // 70 zeros: one 64-byte block and one write of the rest.
  EXPECT_EQ(w.calls[2].size(), 64u);
  EXPECT_EQ(w.calls[3].size(), 6u);
}

TEST(FormattedParts, PadWithFillOrSignAwareZeros) {
  pf::Part parts[] = {pf::Part::bytes(Str("1.5"))};
  pf::Formatted f{"-", parts, 1};
  // Builds a new writer and formatter for each case, so no options carry over, and checks that the
  // flag word is unchanged after padding.
  auto padded = [&](u32 flag_word, u16 width) {
    StringWriter w;
    fmt::Formatter fm(fmt::as_write(w));
    fm.set_placeholder_options(flag_word, width, 0);
    EXPECT_TRUE(fm.pad_formatted_parts(f).is_ok());
    EXPECT_EQ(fm.options().flags, flag_word) << "options restored";
    return w.out;
  };
  const u32 def = fmt::flags::DEFAULT | fmt::flags::HAS_WIDTH;
  // Widths 0 and 3 are below the four characters of "-1.5", so nothing is added.
  EXPECT_EQ(padded(def, 0), "-1.5");
  EXPECT_EQ(padded(def, 3), "-1.5");
  EXPECT_EQ(padded(def, 7), "   -1.5");  // numbers align right by default
  // The alignment bits have to be cleared before the new value is OR-ed in: the default has both
  // set, and they would hide it. Value 2 centres, splitting three spare columns as one and two.
  EXPECT_EQ(padded((def & ~fmt::flags::ALIGN_MASK) | (2u << 29), 7), " -1.5  ");
  EXPECT_EQ(padded(def | fmt::flags::ZERO_FILL, 7), "-0001.5");
  // Zero filling takes precedence over the alignment in the flag word: the sign goes first,
  // followed by three zeros.
  EXPECT_EQ(padded((def & ~fmt::flags::ALIGN_MASK) | fmt::flags::ZERO_FILL, 7), "-0001.5");
}

TEST(Formatter, OptionQueriesReadTheFlagWord) {
  StringWriter w;
  fmt::Formatter f(fmt::as_write(w));
  // The low bits hold the fill character, 0x20 for a space, and the two alignment bits at 29 and
  // 30 are both set, which reads as Unset.
  EXPECT_EQ(f.options().flags, 0xE0000020u);
  EXPECT_EQ(f.fill(), U' ');
  EXPECT_EQ(f.align(), fmt::Alignment::Unset);
  EXPECT_TRUE(f.width().is_none());
  EXPECT_TRUE(f.precision().is_none());
  // Alignment value 1 reads as Right, and the fill character sits in the low bits of the same
  // word. The 12 and the 3 are visible through width() and precision() because both HAS_ flags are
  // set.
  f.set_placeholder_options(0x80000000u | (1u << 29) | fmt::flags::HAS_WIDTH |
                                fmt::flags::HAS_PRECISION | fmt::flags::PLUS_SIGN | U'€',
                            12, 3);
  EXPECT_EQ(f.fill(), U'€');
  EXPECT_EQ(f.align(), fmt::Alignment::Right);
  EXPECT_EQ(*f.width(), 12);
  EXPECT_EQ(*f.precision(), 3);
  EXPECT_TRUE(f.sign_plus());
  EXPECT_FALSE(f.alternate());
}

TEST(CharCount, WordAtATimeMatchesTheByteLoop) {
  std::string s;
  const char* samples[] = {"a", "é", "日", "😀"};
  for (int i = 0; i < 300; ++i) {
    // The index runs 0, 3, 2, 1 and repeats, adding characters of 1, 4, 3 and 2 bytes. The string
    // grows to 750 bytes, so characters fall across word boundaries in many positions.
    s += samples[(i * 7) % 4];
    Str v(s.data(), s.size());
    ASSERT_EQ(nolm::core::str::count::do_count_chars(v),
              nolm::core::str::count::char_count_general_case(v));
    // One character is appended per pass, so the right count is known without relying on either
    // counter.
    ASSERT_EQ(nolm::core::fmt::count_chars(v), static_cast<usize>(i + 1));
  }
}

}  // namespace
