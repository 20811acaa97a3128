// The records the format-string front end produces: pieces, flag words,
// count specifications, argument slots and the choice of record form.
#include "lang/format_string.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "lang/prelude.h"
#include "support/no_unwind.h"

namespace {

using nolm::u32;
using nolm::usize;
using nolm::lang::Compiled;
using nolm::lang::TraitKind;
namespace fmt = nolm::core::fmt;

// Copies by length, so the piece needs no terminator.
std::string piece(const nolm::Str& s) {
  return std::string(s.ptr, s.len);
}

// A record needs no placeholder table when the arguments are taken one slot after another with
// default options. "{:?}" still qualifies, because the trait is stored in the slot. The
// static_asserts fail the build; only the text comparisons run.
TEST(FormatString, PlainPlaceholdersGiveTheRecordWithoutPlaceholders) {
  using C = Compiled<"a{}b{:?}", 2>;
  static_assert(C::placeholder_ptr() == nullptr);
  static_assert(C::layout.pieces == 2 && C::layout.slots_len == 2);
  static_assert(C::slots.items[1].trait == TraitKind::Debug);
  EXPECT_EQ(piece(C::pieces.items[0]), "a");
  EXPECT_EQ(piece(C::pieces.items[1]), "b");

  using Trailing = Compiled<"{} end", 1>;
  // A string that starts with a placeholder gets an empty first piece, so that piece i still
  // stands before placeholder i.
  static_assert(Trailing::layout.pieces == 2);
  EXPECT_EQ(piece(Trailing::pieces.items[0]), "");
  EXPECT_EQ(piece(Trailing::pieces.items[1]), " end");

  using Literal = Compiled<"just {{text}}", 0>;
  // Escaped braces are folded into the surrounding text, leaving one piece instead of several. The
  // empty string below has no piece at all, not one empty piece.
  static_assert(Literal::layout.pieces == 1 && Literal::layout.slots_len == 0);
  EXPECT_EQ(piece(Literal::pieces.items[0]), "just {text}");
  static_assert(Compiled<"", 0>::layout.pieces == 0);
}

// A table is needed once slot order cannot tell the whole story: "{0}{0}" uses one argument twice,
// "{:5}" carries a width and "{:x?}" a flag.
TEST(FormatString, OptionsOrReorderedArgumentsNeedPlaceholders) {
  // Reordering alone is expressed by the order of the argument slots.
  using R = Compiled<"{1}{0}", 2>;
  static_assert(R::placeholder_ptr() == nullptr);
  static_assert(R::slots.items[0].arg == 1 && R::slots.items[1].arg == 0);
  static_assert(Compiled<"{0}{0}", 1>::placeholder_ptr() != nullptr);
  static_assert(Compiled<"{:x?}", 1>::placeholder_ptr() != nullptr);
  static_assert(Compiled<"{:5}", 1>::placeholder_ptr() != nullptr);
  // The same argument under two traits takes two slots; reused pairs share one.
  using C = Compiled<"{0} {0:?} {0}", 1>;
  // Three placeholders share two slots, one per pair of argument and trait. The third placeholder
  // repeats the first pair, so it points back to position 0.
  static_assert(C::layout.slots_len == 2);
  static_assert(C::placeholders.items[2].position == 0);
  static_assert(C::placeholders.items[1].position == 1);
}

struct FlagCase {
  u32 flags;
  u32 expected;
};

TEST(FormatString, EncodesFlagWordsExactly) {
  // Alignment is a two-bit field at bits 29 and 30, with 3 meaning that none was given, and bit 31
  // is set in every expected word. The low bits hold the fill's code point, a space by default. So
  // "{:<}" is 0x80000020, "{:>}" is 0xA0000020, and "{:5}" is 0xE0000020 plus the width flag.
  constexpr u32 RIGHT = 1u << 29, CENTER = 2u << 29, LEFT = 0, UNSET = 3u << 29;
  constexpr u32 BIT31 = 1u << 31;
  // The word records that a width or precision is present, not its number, which is kept in the
  // placeholder's count specification. In "{:08.3}" the leading 0 sets the zero-fill flag and
  // leaves both fill and alignment at their defaults. The rows are numbered from 0 in failure
  // messages, so a new row is best added at the end.
  const FlagCase cases[] = {
      {Compiled<"{:5}", 1>::placeholders.items[0].flags,
       BIT31 | UNSET | fmt::flags::HAS_WIDTH | ' '},
      {Compiled<"{:*^7}", 1>::placeholders.items[0].flags,
       BIT31 | CENTER | fmt::flags::HAS_WIDTH | '*'},
      {Compiled<"{:<}", 1>::placeholders.items[0].flags, BIT31 | LEFT | ' '},
      {Compiled<"{:>}", 1>::placeholders.items[0].flags, BIT31 | RIGHT | ' '},
      {Compiled<"{:+}", 1>::placeholders.items[0].flags,
       BIT31 | UNSET | fmt::flags::PLUS_SIGN | ' '},
      {Compiled<"{:-}", 1>::placeholders.items[0].flags,
       BIT31 | UNSET | fmt::flags::MINUS_SIGN | ' '},
      {Compiled<"{:#x}", 1>::placeholders.items[0].flags,
       BIT31 | UNSET | fmt::flags::ALT_FORM | ' '},
      {Compiled<"{:08.3}", 1>::placeholders.items[0].flags, BIT31 | UNSET | fmt::flags::ZERO_FILL |
                                                                fmt::flags::HAS_WIDTH |
                                                                fmt::flags::HAS_PRECISION | ' '},
      {Compiled<"{:x?}", 1>::placeholders.items[0].flags,
       BIT31 | UNSET | fmt::flags::HEX_DEBUG_LOWER | ' '},
      {Compiled<"{:X?}", 1>::placeholders.items[0].flags,
       BIT31 | UNSET | fmt::flags::HEX_DEBUG_UPPER | ' '},
      {Compiled<"{:€>+#010.2}", 1>::placeholders.items[0].flags,
       BIT31 | RIGHT | fmt::flags::PLUS_SIGN | fmt::flags::ALT_FORM | fmt::flags::ZERO_FILL |
           fmt::flags::HAS_WIDTH | fmt::flags::HAS_PRECISION | 0x20AC},
      // A '<' fill before an alignment.
      {Compiled<"{:<<3}", 1>::placeholders.items[0].flags,
       BIT31 | LEFT | fmt::flags::HAS_WIDTH | '<'},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row.
  for (usize i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(cases[i].flags, cases[i].expected) << "case " << i;
}

// A count is either absent, a number from the string, or taken from an argument; kind says which,
// and so whether literal or arg_index is the field to read.
TEST(FormatString, EncodesCountSpecifications) {
  using L = Compiled<"{:7.3}", 1>;
  static_assert(L::placeholders.items[0].width.kind == fmt::CountSpec::Literal);
  static_assert(L::placeholders.items[0].width.literal == 7);
  static_assert(L::placeholders.items[0].precision.literal == 3);
  using U = Compiled<"{:<x}", 1>;
  // An alignment and a type letter without digits must leave both counts unset, not set to a
  // literal 0.
  static_assert(U::placeholders.items[0].width.kind == fmt::CountSpec::Unset);
  static_assert(U::placeholders.items[0].precision.kind == fmt::CountSpec::Unset);
  // "{:1$}": the width comes from argument 1 through a count slot.
  using W = Compiled<"{:1$}", 2>;
  constexpr auto w = W::placeholders.items[0].width;
  // arg_index is a position in the slot table, not an argument number, so the checks below go
  // through slots to reach argument 1.
  static_assert(w.kind == fmt::CountSpec::FromArgument);
  static_assert(W::slots.items[w.arg_index].arg == 1);
  // The count's slot is marked with its own trait, which keeps it apart from a slot that prints
  // the same argument.
  static_assert(W::slots.items[w.arg_index].trait == TraitKind::Count);
  // "{:.*}": the precision is the next argument, the value the one after.
  using S = Compiled<"{:.*}", 2>;
  constexpr auto p = S::placeholders.items[0];
  // One placeholder consumes two arguments here, and their order matters: argument 0 is the
  // precision and argument 1 the value.
  static_assert(S::slots.items[p.precision.arg_index].arg == 0);
  static_assert(S::slots.items[p.position].arg == 1);
  // "{:.2$}"
  using P = Compiled<"{}{:.2$}", 3>;
  // items[1] is the second placeholder; its explicit 2 names the third argument whatever the
  // implicit numbering has reached.
  static_assert(P::slots.items[P::placeholders.items[1].precision.arg_index].arg == 2);
  // "{:0$}" is a width from argument 0, not the zero flag.
  using Z = Compiled<"{:0$}", 1>;
  // Only the '$' after the 0 tells the two readings apart, so the parser has to look past the
  // digit before it sets the flag. The one argument serves as both width and value.
  static_assert(!(Z::placeholders.items[0].flags & fmt::flags::ZERO_FILL));
  static_assert(Z::placeholders.items[0].width.kind == fmt::CountSpec::FromArgument);
}

TEST(FormatString, MapsTypeLettersToTraits) {
  static_assert(Compiled<"{:o}", 1>::slots.items[0].trait == TraitKind::Octal);
  static_assert(Compiled<"{:b}", 1>::slots.items[0].trait == TraitKind::Binary);
  static_assert(Compiled<"{:x}", 1>::slots.items[0].trait == TraitKind::LowerHex);
  static_assert(Compiled<"{:X}", 1>::slots.items[0].trait == TraitKind::UpperHex);
  static_assert(Compiled<"{:e}", 1>::slots.items[0].trait == TraitKind::LowerExp);
  static_assert(Compiled<"{:E}", 1>::slots.items[0].trait == TraitKind::UpperExp);
  static_assert(Compiled<"{:p}", 1>::slots.items[0].trait == TraitKind::Pointer);
  // The '#' does not alter the trait; it belongs in the flag word.
  static_assert(Compiled<"{:#?}", 1>::slots.items[0].trait == TraitKind::Debug);
  // Everything above is settled when the file is compiled, so there is nothing left to fail at run
  // time.
  SUCCEED();
}

// A count taken from an argument is known only at run time, so 70000, above the 16-bit maximum of
// 65535, cannot be refused by the compiler.
TEST(FormatString, CountOutsideSixteenBitsPanics) {
  // The statement runs in a child process, which must die from SIGABRT with the message on stderr.
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                usize w = 70000;
                // Building the arguments is enough to panic: nothing is ever formatted from a.
                auto a = NOLM_FORMAT_ARGS("{:1$}", 1, w);
                (void)a;
              }),
              testing::KilledBySignal(SIGABRT), "Formatting argument out of range");
}

}  // namespace
