/*
 * Turns the integer parsing and conversion errors into text for Display and Debug. Two switches
 * map an IntErrorKind to a literal, one giving the message and one the variant name. Display goes
 * through `pad`, so width and precision apply to the whole message, while the Debug functions
 * build their output with `write_str` or the struct and tuple builders.
 */
#include "core/src/num/error.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"

namespace nolm::core::num::error {

Str int_error_message(IntErrorKind kind) {
  switch (kind) {
    case IntErrorKind::Empty:
      return "cannot parse integer from empty string";
    case IntErrorKind::InvalidDigit:
      return "invalid digit found in string";
    case IntErrorKind::PosOverflow:
      return "number too large to fit in target type";
    case IntErrorKind::NegOverflow:
      return "number too small to fit in target type";
    case IntErrorKind::Zero:
      return "number would be zero for non-zero type";
  }
  // The switch has no default and covers the five enumerators, so any other value is undefined
  // behaviour here. A new kind needs a case in both switches.
  __builtin_unreachable();
}

Str int_error_kind_name(IntErrorKind kind) {
  switch (kind) {
    case IntErrorKind::Empty:
      return "Empty";
    case IntErrorKind::InvalidDigit:
      return "InvalidDigit";
    case IntErrorKind::PosOverflow:
      return "PosOverflow";
    case IntErrorKind::NegOverflow:
      return "NegOverflow";
    case IntErrorKind::Zero:
      return "Zero";
  }
  __builtin_unreachable();
}

core::fmt::Result display_parse_int_error(ParseIntError e, core::fmt::Formatter& f) {
  return f.pad(int_error_message(e.kind()));
}

core::fmt::Result debug_parse_int_error(ParseIntError e, core::fmt::Formatter& f) {
  IntErrorKind kind = e.kind();
  return f.debug_struct("ParseIntError").field("kind", kind).finish();
}

core::fmt::Result debug_int_error_kind(IntErrorKind kind, core::fmt::Formatter& f) {
  return f.write_str(int_error_kind_name(kind));
}

core::fmt::Result display_try_from_int_error(core::fmt::Formatter& f) {
  return f.pad("out of range integral type conversion attempted");
}

core::fmt::Result debug_try_from_int_error(core::fmt::Formatter& f) {
  // The error has no data and is not passed in, so a fresh Unit stands for its field and prints as
  // the inner "()".
  Unit unit;
  return f.debug_tuple("TryFromIntError").field(unit).finish();
}

}  // namespace nolm::core::num::error
