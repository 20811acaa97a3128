// `Formatter`: the state handed to every formatting function, and the engine.
//
// A formatter wraps a writer and the options of the current placeholder
// (flag word, width, precision; see arguments.h for the flag bits). Width
// and precision are 0 whenever their has-bit is clear. The padding routines
// (`pad` for text, `pad_integral` for integers, `pad_formatted_parts` for
// pre-rendered numbers) apply width, precision, fill, alignment, sign and
// zero padding. Width is counted in Unicode scalar values.
//
// A formatter lives for one call of `core::fmt::write` and borrows its
// writer. It is itself a writer: `write_str`/`write_char` go straight to
// the wrapped writer without padding.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/formatted.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/write.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/count.h"
#include "core/src/str/str.h"

namespace nolm::core::fmt {

// The debug builders and their type-erased values (builders.h).
struct DebugRef;
class DebugStruct;
class DebugTuple;
class DebugList;
class DebugSet;
class DebugMap;

// The three option fields of a formatter.
struct FormattingOptions {
  u32 flags = flags::DEFAULT;
  u16 width = 0;
  u16 precision = 0;

  constexpr char32_t get_fill() const { return flags & flags::FILL_MASK; }
  constexpr Alignment get_align() const {
    return static_cast<Alignment>((flags & flags::ALIGN_MASK) >> flags::ALIGN_SHIFT);
  }
  Option<u16> get_width() const {
    if (flags & flags::HAS_WIDTH) return width;
    return None;
  }
  Option<u16> get_precision() const {
    if (flags & flags::HAS_PRECISION) return precision;
    return None;
  }
};
static_assert(sizeof(FormattingOptions) == 8);

class Formatter {
 public:
  constexpr explicit Formatter(WriteRef out, FormattingOptions o = {}) : out_(out), options_(o) {}

  // Output without padding.
  Result write_str(Str s) { return out_.write_str(s); }
  Result write_char(char32_t c) { return out_.write_char(c); }
  // Runs the engine on the wrapped writer (this formatter's options do not
  // apply to the nested record).
  Result write_fmt(const Arguments& a) { return write(out_, a); }

  // Pads a text: precision cuts it to that many characters, width pads it
  // (left-aligned unless the alignment says otherwise).
  NOLM_API Result pad(Str s);
  // Pads an integer's digits with its sign and (with `#`) its prefix;
  // numbers are right-aligned by default and `0` puts zeros after the sign.
  NOLM_API Result pad_integral(bool is_nonnegative, Str prefix, Str digits);
  // Pads pre-rendered number parts; `0` pads with zeros after the sign.
  NOLM_API Result pad_formatted_parts(const num::fmt::Formatted& formatted);
  // Writes the parts without padding.
  NOLM_API static Result write_formatted_parts(WriteRef out, const num::fmt::Formatted& formatted);

  // Option queries.
  constexpr char32_t fill() const { return options_.get_fill(); }
  constexpr Alignment align() const { return options_.get_align(); }
  Option<u16> width() const { return options_.get_width(); }
  Option<u16> precision() const { return options_.get_precision(); }
  constexpr bool sign_plus() const { return options_.flags & flags::PLUS_SIGN; }
  constexpr bool sign_minus() const { return options_.flags & flags::MINUS_SIGN; }
  constexpr bool alternate() const { return options_.flags & flags::ALT_FORM; }
  constexpr bool sign_aware_zero_pad() const { return options_.flags & flags::ZERO_FILL; }
  constexpr bool debug_lower_hex() const { return options_.flags & flags::HEX_DEBUG_LOWER; }
  constexpr bool debug_upper_hex() const { return options_.flags & flags::HEX_DEBUG_UPPER; }

  // Structured debug output (builders.h): each writes the name or opening
  // bracket and returns the builder.
  NOLM_API DebugStruct debug_struct(Str name);
  NOLM_API DebugTuple debug_tuple(Str name);
  NOLM_API DebugList debug_list();
  NOLM_API DebugSet debug_set();
  NOLM_API DebugMap debug_map();
  // A whole structure or tuple in one call: the text of the builder calls
  // they stand for. The spans of names and values must be equally long.
  NOLM_API Result debug_struct_field1_finish(Str name, Str n1, DebugRef v1);
  NOLM_API Result debug_struct_field2_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2);
  NOLM_API Result debug_struct_field3_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3);
  NOLM_API Result debug_struct_field4_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3, Str n4, DebugRef v4);
  NOLM_API Result debug_struct_field5_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3, Str n4, DebugRef v4, Str n5,
                                             DebugRef v5);
  NOLM_API Result debug_struct_fields_finish(Str name, Slice<const Str> names,
                                             Slice<const DebugRef> values,
                                             const Location& loc = Location::caller());
  NOLM_API Result debug_tuple_field1_finish(Str name, DebugRef v1);
  NOLM_API Result debug_tuple_field2_finish(Str name, DebugRef v1, DebugRef v2);
  NOLM_API Result debug_tuple_field3_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3);
  NOLM_API Result debug_tuple_field4_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3,
                                            DebugRef v4);
  NOLM_API Result debug_tuple_field5_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3,
                                            DebugRef v4, DebugRef v5);
  NOLM_API Result debug_tuple_fields_finish(Str name, Slice<const DebugRef> values);

  constexpr const FormattingOptions& options() const { return options_; }
  constexpr void set_options(FormattingOptions o) { options_ = o; }
  constexpr WriteRef writer() const { return out_; }

  // Used by the engine for each placeholder.
  constexpr void set_placeholder_options(u32 flag_word, u16 width, u16 precision) {
    options_.flags = flag_word;
    options_.width = width;
    options_.precision = precision;
  }

 private:
  WriteRef out_;
  FormattingOptions options_;
};
static_assert(sizeof(Formatter) == 24);

// The pointer form (and Debug of raw pointers): "0x" and lower-case
// hexadecimal; with `#`, zero-padded to 18 characters unless a width is set.
NOLM_API Result pointer_fmt_inner(usize address, Formatter& f);

// Number of characters (non-continuation bytes) of a text.
NOLM_API usize count_chars(Str s);

// The fill characters that go before and after padded content.
struct PaddingSplit {
  usize pre;
  usize post;
};
// Splits `padding` fill characters by the alignment `a`; `unset` is the
// alignment that stands for `Alignment::Unset`.
NOLM_API PaddingSplit split_padding(Alignment a, usize padding, Alignment unset);
// Writes `n` copies of `fill`.
NOLM_API Result write_fill(WriteRef out, char32_t fill, usize n);

}  // namespace nolm::core::fmt
