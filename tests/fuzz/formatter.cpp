// The formatter's padding of integers and texts, driven with random
// options (fill, alignment, width, sign, alternate form, zero padding,
// precision), against snprintf: directly where printf has the same form
// (space padding to the left or right, zero padding), otherwise against
// printf's unpadded text padded by hand the documented way.
#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "fuzz/fuzz.h"

namespace {

namespace fmt = nolm::core::fmt;
namespace flags = fmt::flags;

// Collects the formatted text. write_str always reports success, so an error seen in `run` comes
// from the formatting code and not from this writer.
struct AppendWriter {
  std::string out;
  fmt::Result write_str(nolm::Str s) {
    out.append(s.ptr, s.len);
    return fmt::ok();
  }
};

// Fill characters with their UTF-8 text.
struct Fill {
  // `c` goes into the options and `utf8` into the expected text, so both must name the same
  // character.
  char32_t c;
  const char* utf8;
};
// The encodings take one to four bytes, so counting width in bytes instead of characters shows up
// as a mismatch. '0' is here as an ordinary fill, separate from the zero flag.
constexpr Fill FILLS[] = {{' ', " "},
                          {'*', "*"},
                          {'0', "0"},
                          {U'\u00e9', "\xC3\xA9"},
                          {U'\u2192', "\xE2\x86\x92"},
                          {U'\U0001F600', "\xF0\x9F\x98\x80"}};

struct Spec {
  Fill fill;
  fmt::Alignment align;
  bool has_width, plus, alt, zero, has_precision;
  unsigned width, precision;

  fmt::FormattingOptions options() const {
    fmt::FormattingOptions o;
    // The fill's code point, the alignment and the option bits share one word; the options below
    // are OR-ed into it.
    o.flags = flags::ALWAYS_SET | u32(fill.c) | (u32(align) << flags::ALIGN_SHIFT);
    if (plus) o.flags |= flags::PLUS_SIGN;
    if (alt) o.flags |= flags::ALT_FORM;
    if (zero) o.flags |= flags::ZERO_FILL;
    if (has_width) {
      o.flags |= flags::HAS_WIDTH;
      o.width = nolm::u16(width);
    }
    if (has_precision) {
      o.flags |= flags::HAS_PRECISION;
      o.precision = nolm::u16(precision);
    }
    return o;
  }
  std::string describe() const {
    return "fill U+" + std::to_string(unsigned(fill.c)) + " align " + std::to_string(int(align)) +
           " width " + (has_width ? std::to_string(width) : "-") + " precision " +
           (has_precision ? std::to_string(precision) : "-") + (plus ? " +" : "") +
           (alt ? " #" : "") + (zero ? " 0" : "");
  }
  using u32 = nolm::u32;
};

// Takes five bytes whatever the options turn out to be, since width and precision are drawn even
// when their flags are off. Both stay below 40, so the casts to u16 in `options` lose nothing.
Spec read_spec(fuzz::Input& in) {
  Spec s;
  s.fill = FILLS[in.below(sizeof FILLS / sizeof FILLS[0])];
  s.align = static_cast<fmt::Alignment>(in.below(4));
  const uint8_t bits = in.byte();
  s.has_width = bits & 1;
  s.plus = bits & 2;
  s.alt = bits & 4;
  s.zero = bits & 8;
  s.has_precision = bits & 16;
  s.width = in.below(40);
  s.precision = in.below(40);
  return s;
}

// `body` padded to the width with the fill, by the alignment (`dflt` when
// unset); width counts characters.
std::string pad(const std::string& body, size_t chars, const Spec& s, fmt::Alignment dflt) {
  // A body that already fills the width is returned whole; width never truncates.
  if (!s.has_width || chars >= s.width) return body;
  const size_t total = s.width - chars;
  fmt::Alignment a = s.align == fmt::Alignment::Unset ? dflt : s.align;
  // Centering puts the odd character after the body: 5 to fill gives 2 before and 3 after.
  size_t before = a == fmt::Alignment::Left ? 0 : a == fmt::Alignment::Right ? total : total / 2;
  std::string out;
  for (size_t i = 0; i < before; ++i) out += s.fill.utf8;
  out += body;
  for (size_t i = before; i < total; ++i) out += s.fill.utf8;
  return out;
}

template <class F>
std::string run(const Spec& s, F&& format) {
  AppendWriter w;
  fmt::Formatter f(fmt::as_write(w), s.options());
  FUZZ_CHECK(format(f).is_ok(), s.describe());
  return w.out;
}

// The attribute sits on a separate declaration because GCC does not accept it in this position on
// a definition.
std::string printf_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_string(const char* format, ...) {
  // Large enough for every caller: widths stay below 40, texts within 48 bytes, and a 64-bit octal
  // number has at most 22 digits.
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

void check_signed(fuzz::Input& in) {
  Spec s = read_spec(in);
  // The expected text has no alternate form. Precision stays random and is left out of it too, so
  // the check also requires that integers ignore precision.
  s.alt = false;
  // The random shift spreads values over all magnitudes and keeps the sign; a shift by 63 leaves 0
  // or -1.
  const long long v = static_cast<long long>(in.u64()) >> in.below(64);
  const std::string got =
      run(s, [&](fmt::Formatter& f) { return fmt::Display<long long>::fmt(v, f); });
  std::string expected;
  const int w = s.has_width ? int(s.width) : 0;
  if (s.zero) {
    // Sign first, then zeros: fill and alignment do not apply.
    expected = s.plus ? printf_string("%+0*lld", w, v) : printf_string("%0*lld", w, v);
  } else if (s.fill.c == ' ' && s.align != fmt::Alignment::Center) {
    const bool left = s.align == fmt::Alignment::Left;
    expected = s.plus ? printf_string(left ? "%+-*lld" : "%+*lld", w, v)
                      : printf_string(left ? "%-*lld" : "%*lld", w, v);
  } else {
    // The sign belongs to the body, so the fill goes before it: 42 with plus, fill '*' and width 6
    // gives "***+42".
    const std::string body = s.plus ? printf_string("%+lld", v) : printf_string("%lld", v);
    expected = pad(body, body.size(), s, fmt::Alignment::Right);
  }
  FUZZ_CHECK(got == expected, s.describe() + " value " + std::to_string(v) + ": \"" + got +
                                  "\", expected \"" + expected + "\"");
}

void check_radix(fuzz::Input& in) {
  Spec s = read_spec(in);
  s.plus = false;
  const unsigned long long v = in.u64() >> in.below(64);
  const int which = int(in.below(3));
  const char* conv[] = {"x", "X", "o"};
  // printf marks octal with "0" and prints a zero value without its
  // prefix; the library writes "0o" and always prefixes.
  const bool comparable_alt = which != 2 && v != 0;
  // Must happen before `run`, so that the library and printf are given the same options.
  if (s.alt && !comparable_alt) s.alt = false;
  const std::string got = run(s, [&](fmt::Formatter& f) {
    switch (which) {
      case 0:
        return fmt::LowerHex<unsigned long long>::fmt(v, f);
      case 1:
        return fmt::UpperHex<unsigned long long>::fmt(v, f);
      default:
        return fmt::Octal<unsigned long long>::fmt(v, f);
    }
  });
  const int w = s.has_width ? int(s.width) : 0;
  std::string flags_text = s.alt ? "#" : "";
  std::string expected;
  if (s.zero) {
    // Zeros go between prefix and digits: 255 in alternate lower hex at width 8 is "0x0000ff".
    expected = printf_string(("%" + flags_text + "0*ll" + conv[which]).c_str(), w, v);
  } else {
    std::string body = printf_string(("%" + flags_text + "ll" + conv[which]).c_str(), v);
    // Index 1 exists because the alternate form is kept only for nonzero values, whose text starts
    // with "0X".
    if (which == 1 && s.alt) body[1] = 'x';  // printf writes "0X"; the library "0x"
    expected = pad(body, body.size(), s, fmt::Alignment::Right);
  }
  if (s.zero && which == 1 && s.alt) expected[1] = 'x';
  FUZZ_CHECK(got == expected, s.describe() + " radix form " + conv[which] + " value " +
                                  std::to_string(v) + ": \"" + got + "\", expected \"" + expected +
                                  "\"");
}

// Plus, alternate and zero flags stay random but do not enter the expected text, so they must
// leave a text unchanged.
void check_text(fuzz::Input& in) {
  Spec s = read_spec(in);
  std::string text = in.bytes(48);
  // One byte per character lets printf's byte counts stand for character counts, and without NULs
  // `%s` sees the whole text.
  for (char& c : text) c = char(' ' + (static_cast<unsigned char>(c) % 95));  // printable ASCII
  const std::string got = run(s, [&](fmt::Formatter& f) {
    return fmt::Display<nolm::Str>::fmt(nolm::Str(text.data(), text.size()), f);
  });
  const int w = s.has_width ? int(s.width) : 0;
  const int p = s.has_precision ? int(s.precision) : int(text.size());
  std::string expected;
  if (s.fill.c == ' ' && s.align != fmt::Alignment::Center) {
    const bool right = s.align == fmt::Alignment::Right;
    // Precision cuts first, then width pads: "hello" with precision 3 and width 6 becomes "hel"
    // and three spaces. Unset alignment goes left here, unlike for numbers.
    expected = printf_string(right ? "%*.*s" : "%-*.*s", w, p, text.c_str());
  } else {
    const std::string body = printf_string("%.*s", p, text.c_str());
    expected = pad(body, body.size(), s, fmt::Alignment::Left);
  }
  FUZZ_CHECK(got == expected, s.describe() + " text \"" + text + "\": \"" + got +
                                  "\", expected \"" + expected + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // Ends because each round takes at least the selector byte; a check that runs out of input
  // midway goes on with zeros.
  while (!in.empty()) {
    switch (in.below(3)) {
      case 0:
        check_signed(in);
        break;
      case 1:
        check_radix(in);
        break;
      default:
        check_text(in);
        break;
    }
  }
  return 0;
}
