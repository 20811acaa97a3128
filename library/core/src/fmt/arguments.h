// The pre-compiled format-argument record.
//
// A format string is turned into an `Arguments` record at compile time (see
// lang/format_args.h); the engine (`core::fmt::write`) only interprets it and
// never parses text at run time. The record holds three spans:
//
//   pieces        literal text; piece i is written before argument i
//   args          one `ArgEntry` per (argument, trait) pair or count argument
//   placeholders  optional (null pointer: none); one per `{...}` with options
//
// Invariants the producer guarantees and the engine does not check: with
// placeholders, pieces >= placeholders (one extra piece is the trailing one);
// without them, pieces >= args; every index in a placeholder or count
// specification is below the number of args.
#pragma once

#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::fmt {

class Formatter;

// The formatting function of one argument: value pointer, formatter.
using FmtFn = Result (*)(const void* value, Formatter& f);

// Flag word of a placeholder and of a formatter:
//
//   31 30 29 28   27   26   25   24   23   22   21   20 ............ 0
//   +--+-----+----+----+----+----+----+----+----+----+----------------+
//   |1 |align|prec|wdth|X?  |x?  |zero|alt |  - |  + |   fill (21 b)  |
//   +--+-----+----+----+----+----+----+----+----+----+----------------+
//
// align: 0 left, 1 right, 2 center, 3 unset.
namespace flags {
inline constexpr u32 FILL_MASK = 0x1FFFFF;
inline constexpr u32 PLUS_SIGN = 1u << 21;
inline constexpr u32 MINUS_SIGN = 1u << 22;
inline constexpr u32 ALT_FORM = 1u << 23;
inline constexpr u32 ZERO_FILL = 1u << 24;
inline constexpr u32 HEX_DEBUG_LOWER = 1u << 25;
inline constexpr u32 HEX_DEBUG_UPPER = 1u << 26;
inline constexpr u32 HAS_WIDTH = 1u << 27;
inline constexpr u32 HAS_PRECISION = 1u << 28;
inline constexpr u32 ALIGN_SHIFT = 29;
inline constexpr u32 ALIGN_MASK = 3u << 29;
inline constexpr u32 ALWAYS_SET = 1u << 31;
// Fill " ", alignment unset, nothing else: the options of a record without
// placeholders.
inline constexpr u32 DEFAULT = 0xE0000020;
// Every bit but the fill and the alignment: what sign-aware zero padding
// keeps of the placeholder's options.
inline constexpr u32 ALL_BUT_FILL_AND_ALIGN = ~(FILL_MASK | ALIGN_MASK);
// Fill '0', right-aligned (align 1): what sign-aware zero padding puts in
// their place.
inline constexpr u32 ZERO_FILL_RIGHT_ALIGNED = (1u << ALIGN_SHIFT) | u32('0');
}  // namespace flags

enum class Alignment : u8 { Left = 0, Right = 1, Center = 2, Unset = 3 };

// A width or precision: a literal, the count held by an argument entry, or
// nothing.
struct CountSpec {
  enum Kind : u16 { Literal = 0, FromArgument = 1, Unset = 2 };
  u16 kind;
  u16 literal;
  usize arg_index;
};
static_assert(sizeof(CountSpec) == 16 && offsetof(CountSpec, literal) == 2 &&
              offsetof(CountSpec, arg_index) == 8);

struct Placeholder {
  CountSpec precision;
  CountSpec width;
  usize position;
  u32 flags;
};
static_assert(sizeof(Placeholder) == 48 && offsetof(Placeholder, width) == 16 &&
              offsetof(Placeholder, position) == 32 && offsetof(Placeholder, flags) == 40);

// One argument: a value and its formatting function, or (for an argument that
// supplies a width or precision) a 16-bit count held in the second word.
struct ArgEntry {
  const void* value;
  union {
    FmtFn formatter;
    usize count;
  };

  static constexpr ArgEntry from_value(const void* v, FmtFn f) {
    ArgEntry e{};
    e.value = v;
    e.formatter = f;
    return e;
  }
  static constexpr ArgEntry from_count(u16 n) {
    ArgEntry e{};
    e.value = nullptr;
    e.count = n;
    return e;
  }
};
static_assert(sizeof(ArgEntry) == 16);

struct Arguments {
  const Str* pieces;
  usize pieces_len;
  const ArgEntry* args;
  usize args_len;
  const Placeholder* placeholders;  // null: the record has none
  usize placeholders_len;

  // A record that is one literal text (no arguments).
  static constexpr Arguments from_pieces(const Str* pieces, usize n) {
    return Arguments{pieces, n, nullptr, 0, nullptr, 0};
  }

  // The text of a record that is a plain literal: no pieces (empty text) or
  // exactly one piece and no arguments.
  constexpr bool as_str(Str* out) const {
    if (args_len != 0) return false;
    if (pieces_len == 0) {
      *out = Str();
      return true;
    }
    if (pieces_len == 1) {
      *out = pieces[0];
      return true;
    }
    return false;
  }
};
static_assert(sizeof(Arguments) == 48 && offsetof(Arguments, args) == 16 &&
              offsetof(Arguments, placeholders) == 32);

}  // namespace nolm::core::fmt
