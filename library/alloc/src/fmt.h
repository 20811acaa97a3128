// Formatting into a new owned string.
//
// `format(args)` runs the formatting engine with a fresh `String` as the
// writer. The string starts with a capacity guessed from the record's
// literal pieces (`estimated_capacity`):
//
//   P = total byte length of the pieces
//   no pieces                                 0
//   no arguments                              P
//   first piece empty and P <= 15             0
//   otherwise                                 2 * P (0 if doubling overflows)
//
// A string never fails as a writer, so an error can only come from a
// formatting function that reported one by itself; that is a bug in the
// function and panics with "a formatting trait implementation returned an
// error when the underlying stream did not: Error".
#pragma once

#include "alloc/src/string.h"
#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/primitive.h"

namespace nolm::alloc::fmt {

// The starting capacity for formatting `args` (table above).
NOLM_API usize estimated_capacity(const core::fmt::Arguments& args);

// The formatted text as a new string.
NOLM_API string::String format_inner(const core::fmt::Arguments& args);

inline string::String format(const core::fmt::Arguments& args) {
  return format_inner(args);
}

}  // namespace nolm::alloc::fmt
