// The formatting engine and the padding routines.
#include "core/src/fmt/formatter.h"

#include "core/src/char/escape.h"
#include "core/src/char/scalar.h"
#include "core/src/char/utf8.h"

namespace nolm::core::fmt {

namespace {

// Resolves a width or precision specification against the argument entries.
inline u16 resolve_count(const CountSpec& c, const ArgEntry* args) {
  switch (c.kind) {
    case CountSpec::Literal:
      return c.literal;
    case CountSpec::FromArgument:
      return static_cast<u16>(args[c.arg_index].count);
    // The 0 matters: `pad_integral` and `pad_formatted_parts` read the width without testing
    // HAS_WIDTH.
    default:
      return 0;
  }
}

// Puts back a formatter's options when it goes out of scope, on every
// return path of a routine that changes them for its own output.
class SavedOptions {
 public:
  // Copies the options at construction, so the guard must be created before the first change to
  // them.
  explicit SavedOptions(Formatter& f) : f_(f), saved_(f.options()) {}
  SavedOptions(const SavedOptions&) = delete;
  SavedOptions& operator=(const SavedOptions&) = delete;
  ~SavedOptions() { f_.set_options(saved_); }

 private:
  Formatter& f_;
  FormattingOptions saved_;
};

// The options sign-aware zero padding writes with: fill '0', right-aligned,
// the rest as the placeholder gave it.
constexpr u32 zero_pad_flags(u32 flag_word) {
  return (flag_word & flags::ALL_BUT_FILL_AND_ALIGN) | flags::ZERO_FILL_RIGHT_ALIGNED;
}

}  // namespace

Result write_fill(WriteRef out, char32_t fill, usize n) {
  for (usize i = 0; i < n; ++i) NOLM_TRY(out.write_char(fill));
  return ok();
}

PaddingSplit split_padding(Alignment a, usize padding, Alignment unset) {
  if (a == Alignment::Unset) a = unset;
  switch (a) {
    case Alignment::Left:
      return {0, padding};
    case Alignment::Right:
      return {padding, 0};
    default:
      // Centred: an odd leftover goes after the content, so a padding of 5 splits into 2 and 3.
      return {padding / 2, padding - padding / 2};
  }
}

Result write(WriteRef out, const Arguments& args) {
  Formatter f(out);
  usize i = 0;
  if (args.placeholders != nullptr) {
    // Piece i is the literal text before placeholder i. The argument comes from `position`, so
    // placeholders can reorder or repeat arguments.
    for (; i < args.placeholders_len; ++i) {
      const Str& piece = args.pieces[i];
      if (piece.len != 0) NOLM_TRY(out.write_str(piece));
      const Placeholder& ph = args.placeholders[i];
      u16 width = resolve_count(ph.width, args.args);
      u16 precision = resolve_count(ph.precision, args.args);
      // Replaces all three option fields, so nothing carries over from the placeholder before.
      f.set_placeholder_options(ph.flags, width, precision);
      const ArgEntry& arg = args.args[ph.position];
      NOLM_TRY(arg.formatter(arg.value, f));
    }
  } else {
    // Without placeholders the arguments run in order with default options. The options are not
    // reset between them here, so a routine that changes them has to put them back, as
    // `SavedOptions` does.
    for (; i < args.args_len; ++i) {
      const Str& piece = args.pieces[i];
      if (piece.len != 0) NOLM_TRY(out.write_str(piece));
      const ArgEntry& arg = args.args[i];
      NOLM_TRY(arg.formatter(arg.value, f));
    }
  }
  // Here i is the number of arguments or placeholders handled, so this is the text after the last
  // one, if there is any.
  if (i < args.pieces_len) NOLM_TRY(out.write_str(args.pieces[i]));
  return ok();
}

Result default_write_char(WriteRef self, char32_t c) {
  // Has to come first, as the encoder below does no checking of its own.
  char_::check_scalar_value(c);
  u8 buf[4];
  usize n = char_::encode_utf8_raw_unchecked(c, buf);
  return self.write_str(Str(reinterpret_cast<const char*>(buf), n));
}

usize count_chars(Str s) {
  return str::count::count_chars(s);
}

Result Formatter::pad(Str s) {
  const u32 fl = options_.flags;
  if (!(fl & (flags::HAS_WIDTH | flags::HAS_PRECISION))) return out_.write_str(s);

  usize chars;
  if (fl & flags::HAS_PRECISION) {
    // Cut to at most `precision` characters, stepping by lead bytes.
    usize taken = 0, pos = 0;
    const u8* b = s.bytes();
    // `taken` counts characters and `pos` bytes: precision 2 on "aéb" moves `pos` to 1, then 3,
    // and keeps "aé".
    while (taken < options_.precision && pos < s.len) {
      pos += char_::utf8_len_from_lead(b[pos]);
      ++taken;
    }
    // A lead byte can announce more bytes than the text still has; the slice below is unchecked,
    // so `pos` must be held to the length.
    if (pos > s.len) pos = s.len;
    s = s.slice_unchecked(0, pos);
    chars = taken;
  } else {
    chars = count_chars(s);
  }

  // Width applies to the text after the cut: "abc" with width 5 and precision 2 becomes "ab" plus
  // three fill characters.
  if (!(fl & flags::HAS_WIDTH) || chars >= options_.width) return out_.write_str(s);
  PaddingSplit split = split_padding(align(), options_.width - chars, Alignment::Left);
  char32_t f = fill();
  NOLM_TRY(write_fill(out_, f, split.pre));
  NOLM_TRY(out_.write_str(s));
  return write_fill(out_, f, split.post);
}

namespace {
// The sign (if any) and the prefix (if used) of an integer.
inline Result write_prefix(WriteRef out, char32_t sign, Str prefix, bool use_prefix) {
  if (sign != 0) NOLM_TRY(out.write_char(sign));
  if (use_prefix) NOLM_TRY(out.write_str(prefix));
  return ok();
}
}  // namespace

Result Formatter::pad_integral(bool is_nonnegative, Str prefix, Str digits) {
  // Counts bytes as characters, so `digits` must be ASCII. It must also come without a sign, which
  // is added separately here.
  usize needed = digits.len;
  char32_t sign = 0;
  if (!is_nonnegative) {
    sign = '-';
    ++needed;
  } else if (sign_plus()) {
    sign = '+';
    ++needed;
  }
  bool use_prefix = alternate();
  if (use_prefix) needed += count_chars(prefix);

  const usize width = options_.width;  // 0 when no width was given
  // Also taken whenever the width is 0, and it keeps the subtractions below from wrapping.
  if (needed >= width) {
    NOLM_TRY(write_prefix(out_, sign, prefix, use_prefix));
    return out_.write_str(digits);
  }
  // The zeros go between prefix and digits: 2a with prefix 0x and width 8 needs 4 characters, gets
  // 4 zeros and prints 0x00002a.
  if (sign_aware_zero_pad()) {
    const SavedOptions restore(*this);
    options_.flags = zero_pad_flags(options_.flags);
    NOLM_TRY(write_prefix(out_, sign, prefix, use_prefix));
    NOLM_TRY(write_fill(out_, '0', width - needed));
    return out_.write_str(digits);
  }
  // Here the fill goes outside the sign: -42 in width 6 with default alignment and a space fill is
  // three spaces, then -42.
  PaddingSplit split = split_padding(align(), width - needed, Alignment::Right);
  char32_t f = fill();
  NOLM_TRY(write_fill(out_, f, split.pre));
  NOLM_TRY(write_prefix(out_, sign, prefix, use_prefix));
  NOLM_TRY(out_.write_str(digits));
  return write_fill(out_, f, split.post);
}

Result Formatter::pad_formatted_parts(const num::fmt::Formatted& formatted) {
  if (options_.width == 0) return write_formatted_parts(out_, formatted);

  const SavedOptions restore(*this);
  // Copies only the sign and the pointer to the parts, so the sign can be cleared below without
  // changing the caller's record.
  num::fmt::Formatted copy = formatted;
  usize width = options_.width;
  if (sign_aware_zero_pad()) {
    // The sign goes out first, then leaves both the copy and the width, so it is neither printed
    // nor counted twice. For -1.5 in width 6, "-" is written, width drops to 5, and two zeros give
    // -001.5.
    NOLM_TRY(out_.write_str(copy.sign));
    // Unsigned subtraction would wrap if the sign were longer than the width.
    width = width > copy.sign.len ? width - copy.sign.len : 0;
    copy.sign = Str();
    // Must precede the `align()` and `fill()` calls below, which pick up the zero fill and right
    // alignment from these flags.
    options_.flags = zero_pad_flags(options_.flags);
  }
  usize len = copy.len();
  if (len >= width) return write_formatted_parts(out_, copy);
  PaddingSplit split = split_padding(align(), width - len, Alignment::Right);
  char32_t f = fill();
  NOLM_TRY(write_fill(out_, f, split.pre));
  NOLM_TRY(write_formatted_parts(out_, copy));
  return write_fill(out_, f, split.post);
}

Result Formatter::write_formatted_parts(WriteRef out, const num::fmt::Formatted& formatted) {
  static constexpr char ZEROES[65] =
      "0000000000000000000000000000000000000000000000000000000000000000";
  if (formatted.sign.len != 0) NOLM_TRY(out.write_str(formatted.sign));
  for (usize i = 0; i < formatted.parts_len; ++i) {
    const num::fmt::Part& part = formatted.parts[i];
    switch (part.kind) {
      case num::fmt::Part::Zeros: {
        usize n = part.word0;
        // Leaves 1 to 64 zeros for the last write unless the count was 0: 150 goes out as 64, 64
        // and 22.
        while (n > 64) {
          NOLM_TRY(out.write_str(Str(ZEROES, 64)));
          n -= 64;
        }
        if (n > 0) NOLM_TRY(out.write_str(Str(ZEROES, n)));
        break;
      }
      case num::fmt::Part::Number: {
        // Five bytes hold the largest u16, 65535, so the render always fits and `*n` below has a
        // value.
        char buf[5];
        Option<usize> n = part.write(reinterpret_cast<u8*>(buf), sizeof buf);
        NOLM_TRY(out.write_str(Str(buf, *n)));
        break;
      }
      default:
        NOLM_TRY(out.write_str(Str(reinterpret_cast<const char*>(part.bytes_ptr()), part.word1)));
        break;
    }
  }
  return ok();
}

Result pointer_fmt_inner(usize address, Formatter& f) {
  const SavedOptions restore(f);
  FormattingOptions o = f.options();
  if (o.flags & flags::ALT_FORM) {
    // ALT_FORM as the caller set it asks for zero padding, so it is tested before the line below
    // turns it on for everyone.
    o.flags |= flags::ZERO_FILL;
    if (!(o.flags & flags::HAS_WIDTH)) {
      o.flags |= flags::HAS_WIDTH;
      // "0x" plus the 16 digits of a 64-bit address. Address 0x1f has 4 characters with its prefix
      // and so gets 14 zeros.
      o.width = 18;
    }
  }
  // Makes `pad_integral` write the "0x" prefix even when the caller gave no `#`.
  o.flags |= flags::ALT_FORM;
  f.set_options(o);

  char buf[16];
  usize pos = sizeof buf;
  // Runs at least once, so address 0 still yields the digit "0".
  do {
    buf[--pos] = "0123456789abcdef"[address & 0xF];
    address >>= 4;
  } while (address != 0);
  return f.pad_integral(true, "0x", Str(buf + pos, sizeof buf - pos));
}

}  // namespace nolm::core::fmt
