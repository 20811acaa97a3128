// The compile-time format-string parser.
//
// `compile<S, NArgs>` turns a format-string literal into the static parts of
// an `Arguments` record: the literal pieces (with "{{" and "}}" unescaped),
// the placeholders with their flag words and count specifications, and the
// list of argument slots, one per distinct (argument, trait) pair and one
// per argument that supplies a width or precision. Everything happens during
// constant evaluation; a malformed string is a compile error whose
// diagnostic names the problem and where it is, for example
//
//   placeholder 2: unknown format type letter
//   argument 1 never used in the format string
//
// Placeholders are counted from 1 in the order they appear; arguments are
// numbered from 0, as `{N}` numbers them. The parser records the first
// problem and stops; `Compiled` then reports it (see `detail::report`).
//
// Grammar of a placeholder:
//
//   '{' [index] [':' [[fill] align] [sign] ['#'] ['0'] [width] ['.' precision] [type]] '}'
//   align     '<' | '^' | '>'
//   sign      '+' | '-'
//   width     count
//   precision count | '*'
//   count     integer | integer '$'
//   type      '' | '?' | 'x?' | 'X?' | 'x' | 'X' | 'o' | 'b' | 'e' | 'E' | 'p'
//
// `{}` takes the next implicit argument, `{N}` argument N; `.*` takes the
// precision from the next implicit argument and then the value from the one
// after (or from N when given). Every argument must be used.
#pragma once

#include "core/src/char/utf8.h"
#include "core/src/fmt/arguments.h"
#include "core/src/primitive.h"

namespace nolm::lang {

// A string literal as a template argument.
template <usize N>
struct FixedString {
  char chars[N];
  consteval FixedString(const char (&s)[N]) {
    for (usize i = 0; i < N; ++i) chars[i] = s[i];
  }
  static constexpr usize length = N - 1;
};

enum class TraitKind : u8 {
  Display,
  Debug,
  LowerHex,
  UpperHex,
  Octal,
  Binary,
  LowerExp,
  UpperExp,
  Pointer,
  Count,  // the argument supplies a width or precision
};

// One entry of the record's argument array: which argument, formatted how.
struct Slot {
  usize arg;
  TraitKind trait;
};

namespace detail {

// Not constexpr: reaching it during constant evaluation stops compilation,
// and the diagnostic shows the message.
void format_string_error(const char* message);

// What is wrong with a format string. The first group concerns one
// placeholder, `NeverUsed` one argument, the rest the string as a whole.
enum class Problem : u8 {
  None,
  Unclosed,         // placeholder N: expected '}' to close the placeholder
  UnknownType,      // placeholder N: unknown format type letter
  IndexOutOfRange,  // placeholder N: argument index out of range: too few arguments
  ExpectedNumber,   // placeholder N: expected a number
  NumberTooLarge,   // placeholder N: number in format string is too large
  NeverUsed,        // argument N never used in the format string
  UnmatchedClose,
  TooManyPlaceholders,
  TooLong,
};

// The first problem found and the placeholder (from 1) or argument (from 0)
// it concerns.
struct FormatError {
  Problem problem = Problem::None;
  usize position = 0;
};

inline constexpr usize MAX_PLACEHOLDERS = 64;

struct ParsedPlaceholder {
  usize arg;
  TraitKind trait;
  u32 flags;
  core::fmt::CountSpec width;      // arg_index holds the argument number for now
  core::fmt::CountSpec precision;  // likewise
  usize piece_start;               // the literal text before this placeholder
  usize piece_len;
};

// The result of one parse: the unescaped text and the placeholders.
struct Parse {
  char text[4096] = {};
  usize text_len = 0;
  ParsedPlaceholder ph[MAX_PLACEHOLDERS] = {};
  usize ph_len = 0;
  usize trailing_start = 0;
  usize trailing_len = 0;
  FormatError error;
};

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The character that starts at `s` in valid UTF-8 (the literal's bytes
// are copied, as constant evaluation reads `char` data only as `char`).
constexpr u32 decode_utf8(const char* s) {
  u8 bytes[4] = {};
  const usize n = core::char_::utf8_len_from_lead(static_cast<u8>(s[0]));
  for (usize i = 0; i < n; ++i) bytes[i] = static_cast<u8>(s[i]);
  usize len = 0;
  return core::char_::decode_utf8_unchecked(bytes, &len);
}

constexpr bool is_align(char c) {
  return c == '<' || c == '^' || c == '>';
}

class Parser {
 public:
  constexpr Parser(const char* s, usize n, usize nargs) : s_(s), n_(n), nargs_(nargs) {}

  constexpr Parse run() {
    Parse out;
    out_ = &out;
    usize piece_start = 0;
    usize implicit = 0;
    while (i_ < n_) {
      char c = s_[i_];
      if (c == '{') {
        if (peek(1) == '{') {
          push_text(out, '{');
          i_ += 2;
          continue;
        }
        ++i_;
        if (out.ph_len == MAX_PLACEHOLDERS) {
          fail(Problem::TooManyPlaceholders);
          break;
        }
        ParsedPlaceholder& p = out.ph[out.ph_len++];
        p.piece_start = piece_start;
        p.piece_len = out.text_len - piece_start;
        placeholder(p, implicit);
        piece_start = out.text_len;
      } else if (c == '}') {
        if (peek(1) != '}') {
          fail(Problem::UnmatchedClose);
          break;
        }
        push_text(out, '}');
        i_ += 2;
      } else {
        push_text(out, c);
        ++i_;
      }
    }
    out.trailing_start = piece_start;
    out.trailing_len = out.text_len - piece_start;
    if (out.error.problem == Problem::None) check_all_used(out);
    out_ = nullptr;
    return out;
  }

 private:
  constexpr char peek(usize k) const { return i_ + k < n_ ? s_[i_ + k] : '\0'; }
  constexpr bool at_end() const { return i_ >= n_; }

  // Records the first problem and ends the parse: the position moves to the
  // end, so every loop stops and every further check sees no more text.
  constexpr void fail(Problem problem, usize position = 0) {
    if (out_->error.problem == Problem::None) {
      if (position == 0 && problem < Problem::NeverUsed) position = out_->ph_len;
      out_->error = FormatError{problem, position};
    }
    i_ = n_;
  }

  constexpr void push_text(Parse& out, char c) {
    if (out.text_len == sizeof(out.text)) return fail(Problem::TooLong);
    out.text[out.text_len++] = c;
  }

  constexpr usize integer() {
    usize v = 0;
    if (!is_digit(peek(0))) {
      fail(Problem::ExpectedNumber);
      return 0;
    }
    while (is_digit(peek(0))) {
      v = v * 10 + static_cast<usize>(s_[i_] - '0');
      if (v > 0xFFFF) {
        fail(Problem::NumberTooLarge);
        return 0;
      }
      ++i_;
    }
    return v;
  }

  constexpr usize checked_arg(usize index) {
    if (index >= nargs_) {
      fail(Problem::IndexOutOfRange);
      return 0;
    }
    return index;
  }

  // A width or precision after its introducer: "N" or "N$".
  constexpr core::fmt::CountSpec count() {
    usize v = integer();
    if (peek(0) == '$') {
      ++i_;
      return core::fmt::CountSpec{core::fmt::CountSpec::FromArgument, 0, checked_arg(v)};
    }
    return core::fmt::CountSpec{core::fmt::CountSpec::Literal, static_cast<u16>(v), 0};
  }

  constexpr void placeholder(ParsedPlaceholder& p, usize& implicit) {
    using core::fmt::CountSpec;
    namespace fl = core::fmt::flags;
    bool explicit_arg = false;
    usize arg = 0;
    if (is_digit(peek(0))) {
      arg = integer();
      explicit_arg = true;
    }
    u32 flags = fl::ALWAYS_SET | (3u << fl::ALIGN_SHIFT) | ' ';
    CountSpec width{CountSpec::Unset, 0, 0};
    CountSpec precision{CountSpec::Unset, 0, 0};
    TraitKind trait = TraitKind::Display;
    bool star_precision = false;

    if (peek(0) == ':') {
      ++i_;
      // [[fill] align]: the fill is any one character followed by an
      // alignment.
      if (!at_end() && peek(0) != '}') {
        usize fill_len = core::char_::utf8_len_from_lead(static_cast<u8>(s_[i_]));
        if (i_ + fill_len < n_ && is_align(s_[i_ + fill_len])) {
          u32 fill = decode_utf8(s_ + i_);
          flags = (flags & ~fl::FILL_MASK) | fill;
          i_ += fill_len;
        }
      }
      if (is_align(peek(0))) {
        u32 a = peek(0) == '<' ? 0 : peek(0) == '>' ? 1 : 2;
        flags = (flags & ~fl::ALIGN_MASK) | (a << fl::ALIGN_SHIFT);
        ++i_;
      }
      if (peek(0) == '+') {
        flags |= fl::PLUS_SIGN;
        ++i_;
      } else if (peek(0) == '-') {
        flags |= fl::MINUS_SIGN;
        ++i_;
      }
      if (peek(0) == '#') {
        flags |= fl::ALT_FORM;
        ++i_;
      }
      // '0' is the zero flag unless it starts "0$" (width from argument 0).
      if (peek(0) == '0' && peek(1) != '$') {
        flags |= fl::ZERO_FILL;
        ++i_;
      }
      if (is_digit(peek(0))) {
        width = count();
        flags |= fl::HAS_WIDTH;
      }
      if (peek(0) == '.') {
        ++i_;
        if (peek(0) == '*') {
          ++i_;
          star_precision = true;
        } else {
          precision = count();
        }
        flags |= fl::HAS_PRECISION;
      }
      trait = type_letter(flags);
    }
    if (peek(0) != '}') return fail(Problem::Unclosed);
    ++i_;

    if (star_precision) {
      precision = CountSpec{CountSpec::FromArgument, 0, checked_arg(implicit++)};
    }
    if (!explicit_arg) arg = implicit++;
    p.arg = checked_arg(arg);
    p.trait = trait;
    p.flags = flags;
    p.width = width;
    p.precision = precision;
  }

  constexpr TraitKind type_letter(u32& flags) {
    namespace fl = core::fmt::flags;
    char c = peek(0);
    if (c == '}') return TraitKind::Display;
    ++i_;
    switch (c) {
      case '?':
        return TraitKind::Debug;
      case 'x':
        if (peek(0) == '?') {
          ++i_;
          flags |= fl::HEX_DEBUG_LOWER;
          return TraitKind::Debug;
        }
        return TraitKind::LowerHex;
      case 'X':
        if (peek(0) == '?') {
          ++i_;
          flags |= fl::HEX_DEBUG_UPPER;
          return TraitKind::Debug;
        }
        return TraitKind::UpperHex;
      case 'o':
        return TraitKind::Octal;
      case 'b':
        return TraitKind::Binary;
      case 'e':
        return TraitKind::LowerExp;
      case 'E':
        return TraitKind::UpperExp;
      case 'p':
        return TraitKind::Pointer;
      default:
        fail(Problem::UnknownType);
        return TraitKind::Display;
    }
  }

  constexpr void check_all_used(const Parse& out) {
    for (usize a = 0; a < nargs_; ++a) {
      bool used = false;
      for (usize k = 0; k < out.ph_len; ++k) {
        const ParsedPlaceholder& p = out.ph[k];
        using core::fmt::CountSpec;
        if (p.arg == a) used = true;
        if (p.width.kind == CountSpec::FromArgument && p.width.arg_index == a) used = true;
        if (p.precision.kind == CountSpec::FromArgument && p.precision.arg_index == a) used = true;
      }
      if (!used) return fail(Problem::NeverUsed, a);
    }
  }

  const char* s_;
  usize n_;
  usize nargs_;
  usize i_ = 0;
  Parse* out_ = nullptr;
};

// The text of a problem without its position.
constexpr const char* problem_text(Problem p) {
  switch (p) {
    case Problem::None:
      return "";
    case Problem::Unclosed:
      return "expected '}' to close the placeholder";
    case Problem::UnknownType:
      return "unknown format type letter";
    case Problem::IndexOutOfRange:
      return "argument index out of range: too few arguments";
    case Problem::ExpectedNumber:
      return "expected a number";
    case Problem::NumberTooLarge:
      return "number in format string is too large";
    case Problem::NeverUsed:
      return "never used in the format string";
    case Problem::UnmatchedClose:
      return "unmatched '}' in format string; write '}}'";
    case Problem::TooManyPlaceholders:
      return "too many placeholders (at most 64)";
    case Problem::TooLong:
      return "format string too long";
  }
  return "";
}

// The whole message as a string literal. Clang prints a literal argument
// of a failing constant call as its text, so `report` gets one; positions
// past the table fall back to the text without its position.
#define NOLM_FMT_AT_(n)                                                              \
  case n:                                                                            \
    switch (e.problem) {                                                             \
      case Problem::Unclosed:                                                        \
        return "placeholder " #n ": expected '}' to close the placeholder";          \
      case Problem::UnknownType:                                                     \
        return "placeholder " #n ": unknown format type letter";                     \
      case Problem::IndexOutOfRange:                                                 \
        return "placeholder " #n ": argument index out of range: too few arguments"; \
      case Problem::ExpectedNumber:                                                  \
        return "placeholder " #n ": expected a number";                              \
      case Problem::NumberTooLarge:                                                  \
        return "placeholder " #n ": number in format string is too large";           \
      default:                                                                       \
        break;                                                                       \
    }                                                                                \
    break;
#define NOLM_FMT_ARG_(n) \
  case n:                \
    return "argument " #n " never used in the format string";
#define NOLM_FMT_8_(X, d) X(d##0) X(d##1) X(d##2) X(d##3) X(d##4) X(d##5) X(d##6) X(d##7)
#define NOLM_FMT_TENS_(X, d) NOLM_FMT_8_(X, d) X(d##8) X(d##9)

// The case tables read best as rows of macro calls.
// clang-format off
constexpr const char* message_literal(FormatError e) {
  if (e.problem == Problem::NeverUsed) {
    switch (e.position) {
      NOLM_FMT_ARG_(0) NOLM_FMT_ARG_(1) NOLM_FMT_ARG_(2) NOLM_FMT_ARG_(3) NOLM_FMT_ARG_(4)
      NOLM_FMT_ARG_(5) NOLM_FMT_ARG_(6) NOLM_FMT_ARG_(7) NOLM_FMT_ARG_(8) NOLM_FMT_ARG_(9)
      NOLM_FMT_TENS_(NOLM_FMT_ARG_, 1) NOLM_FMT_TENS_(NOLM_FMT_ARG_, 2)
      NOLM_FMT_TENS_(NOLM_FMT_ARG_, 3) NOLM_FMT_TENS_(NOLM_FMT_ARG_, 4)
      NOLM_FMT_TENS_(NOLM_FMT_ARG_, 5) NOLM_FMT_ARG_(60) NOLM_FMT_ARG_(61) NOLM_FMT_ARG_(62)
      NOLM_FMT_ARG_(63)
      default: break;
    }
  } else if (e.problem < Problem::NeverUsed) {
    switch (e.position) {
      NOLM_FMT_AT_(1) NOLM_FMT_AT_(2) NOLM_FMT_AT_(3) NOLM_FMT_AT_(4) NOLM_FMT_AT_(5)
      NOLM_FMT_AT_(6) NOLM_FMT_AT_(7) NOLM_FMT_AT_(8) NOLM_FMT_AT_(9)
      NOLM_FMT_TENS_(NOLM_FMT_AT_, 1) NOLM_FMT_TENS_(NOLM_FMT_AT_, 2)
      NOLM_FMT_TENS_(NOLM_FMT_AT_, 3) NOLM_FMT_TENS_(NOLM_FMT_AT_, 4)
      NOLM_FMT_TENS_(NOLM_FMT_AT_, 5) NOLM_FMT_AT_(60) NOLM_FMT_AT_(61) NOLM_FMT_AT_(62)
      NOLM_FMT_AT_(63) NOLM_FMT_AT_(64)
      default: break;
    }
  }
  return problem_text(e.problem);
}
// clang-format on
#undef NOLM_FMT_AT_
#undef NOLM_FMT_ARG_
#undef NOLM_FMT_8_
#undef NOLM_FMT_TENS_

// The whole message as characters, for a template argument: GCC prints a
// failing constant call with its template arguments, and this one as text.
struct MessageText {
  char chars[96] = {};
};

constexpr MessageText message_text(FormatError e) {
  MessageText m;
  usize n = 0;
  auto put = [&](const char* t) {
    for (; *t != 0 && n + 1 < sizeof(m.chars); ++t) m.chars[n++] = *t;
  };
  auto put_number = [&](usize v) {
    char digits[20] = {};
    usize k = 0;
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (k != 0 && n + 1 < sizeof(m.chars)) m.chars[n++] = digits[--k];
  };
  if (e.problem == Problem::NeverUsed) {
    put("argument ");
    put_number(e.position);
    put(" ");
  } else if (e.problem != Problem::None && e.problem < Problem::NeverUsed) {
    put("placeholder ");
    put_number(e.position);
    put(": ");
  }
  put(problem_text(e.problem));
  return m;
}

// Stops compilation with the message when there is a problem; the
// diagnostic shows it twice over, as `Text` (GCC) and as `literal` (Clang).
template <MessageText Text>
constexpr bool report(const char* literal) {
  if (Text.chars[0] != 0) format_string_error(literal);
  return true;
}

// Sizes of the compiled record, and the slot table.
struct Layout {
  usize pieces = 0;
  usize placeholders = 0;  // 0 when the record takes the form without placeholders
  bool has_placeholders = false;
  usize slots_len = 0;
  Slot slots[2 * MAX_PLACEHOLDERS] = {};
  usize text_len = 0;
};

constexpr usize slot_of(Layout& l, usize arg, TraitKind trait) {
  for (usize k = 0; k < l.slots_len; ++k)
    if (l.slots[k].arg == arg && l.slots[k].trait == trait) return k;
  l.slots[l.slots_len] = Slot{arg, trait};
  return l.slots_len++;
}

// Assigns slots in order of first use and decides the record's form: a
// string whose placeholders are all plain `{}`/`{:?}`-style, each using the
// next new slot in order, needs no placeholder array.
constexpr Layout layout_of(const Parse& p, usize* ph_slot, usize* width_slot,
                           usize* precision_slot) {
  Layout l;
  bool plain = true;
  for (usize k = 0; k < p.ph_len; ++k) {
    const ParsedPlaceholder& ph = p.ph[k];
    using core::fmt::CountSpec;
    if (ph.precision.kind == CountSpec::FromArgument)
      precision_slot[k] = slot_of(l, ph.precision.arg_index, TraitKind::Count);
    if (ph.width.kind == CountSpec::FromArgument)
      width_slot[k] = slot_of(l, ph.width.arg_index, TraitKind::Count);
    usize before = l.slots_len;
    ph_slot[k] = slot_of(l, ph.arg, ph.trait);
    u32 option_bits =
        ph.flags & ~(core::fmt::flags::HEX_DEBUG_LOWER | core::fmt::flags::HEX_DEBUG_UPPER);
    bool default_options = option_bits == core::fmt::flags::DEFAULT && ph.flags == option_bits;
    if (!default_options || ph_slot[k] != k || l.slots_len != before + 1) plain = false;
  }
  l.has_placeholders = !plain;
  l.placeholders = plain ? 0 : p.ph_len;
  l.pieces = p.ph_len + (p.trailing_len != 0 ? 1 : 0);
  l.text_len = p.text_len;
  return l;
}

template <class T, usize N>
struct Array {
  T items[N == 0 ? 1 : N];
  constexpr const T* data() const { return N == 0 ? nullptr : items; }
  static constexpr usize size() { return N; }
};

}  // namespace detail

// The static parts of the record for format string `S` with `NArgs`
// arguments. All members are constants with static storage, so the record
// can point at them.
template <FixedString S, usize NArgs>
struct Compiled {
  struct Tables {
    detail::Parse parse;
    detail::Layout layout;
    usize ph_slot[detail::MAX_PLACEHOLDERS] = {};
    usize width_slot[detail::MAX_PLACEHOLDERS] = {};
    usize precision_slot[detail::MAX_PLACEHOLDERS] = {};
  };
  static constexpr Tables make_tables() {
    Tables t{};
    t.parse = detail::Parser(S.chars, S.length, NArgs).run();
    if (t.parse.error.problem == detail::Problem::None)
      t.layout = detail::layout_of(t.parse, t.ph_slot, t.width_slot, t.precision_slot);
    return t;
  }
  static constexpr Tables tables = make_tables();
  // A malformed string stops compilation here, naming the problem.
  static constexpr bool well_formed = detail::report<detail::message_text(tables.parse.error)>(
      detail::message_literal(tables.parse.error));
  static constexpr detail::Layout layout = (void(well_formed), tables.layout);

  static constexpr detail::Array<char, layout.text_len> text = [] {
    detail::Array<char, layout.text_len> a{};
    for (usize i = 0; i < layout.text_len; ++i) a.items[i] = tables.parse.text[i];
    return a;
  }();

  static constexpr detail::Array<Str, layout.pieces> pieces = [] {
    detail::Array<Str, layout.pieces> a{};
    const auto& p = tables.parse;
    for (usize k = 0; k < p.ph_len; ++k)
      a.items[k] = Str(text.items + p.ph[k].piece_start, p.ph[k].piece_len);
    if constexpr (tables.parse.trailing_len != 0)
      a.items[tables.parse.ph_len] = Str(text.items + p.trailing_start, p.trailing_len);
    return a;
  }();

  static constexpr detail::Array<core::fmt::Placeholder, layout.placeholders> placeholders = [] {
    detail::Array<core::fmt::Placeholder, layout.placeholders> a{};
    for (usize k = 0; k < layout.placeholders; ++k) {
      const auto& ph = tables.parse.ph[k];
      core::fmt::CountSpec w = ph.width;
      core::fmt::CountSpec pr = ph.precision;
      if (w.kind == core::fmt::CountSpec::FromArgument) w.arg_index = tables.width_slot[k];
      if (pr.kind == core::fmt::CountSpec::FromArgument) pr.arg_index = tables.precision_slot[k];
      a.items[k] = core::fmt::Placeholder{pr, w, tables.ph_slot[k], ph.flags};
    }
    return a;
  }();

  static constexpr detail::Array<Slot, layout.slots_len> slots = [] {
    detail::Array<Slot, layout.slots_len> a{};
    for (usize k = 0; k < layout.slots_len; ++k) a.items[k] = layout.slots[k];
    return a;
  }();

  static constexpr const core::fmt::Placeholder* placeholder_ptr() {
    return layout.has_placeholders ? placeholders.data() : nullptr;
  }
};

}  // namespace nolm::lang
