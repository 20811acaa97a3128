// The print macros: formatted text to standard output or standard error.
//
//   NOLM_PRINT("{} + {} = ", a, b);     // no line feed added
//   NOLM_PRINTLN("{}", a + b);          // the text and "\n"
//   NOLM_PRINTLN();                     // just "\n"
//   NOLM_EPRINT(...), NOLM_EPRINTLN(...)  the same on standard error
//
// The format string is a string literal, checked when the program compiles
// (as for NOLM_FORMAT_ARGS); the line forms append "\n" to the literal
// itself, so a line is one record formatted under one lock. Standard
// output is line buffered, standard error is not buffered; a thread with an
// output capture installed prints into its capture instead. A failed write
// panics with "failed printing to stdout: <error>" (or stderr); a closed
// descriptor is not a failure.
#pragma once

#include "lang/format_args.h"
#include "std/src/io/print.h"

#define NOLM_PRINT(format_string, ...) \
  ::nolm::std::io::_print(NOLM_FORMAT_ARGS(format_string __VA_OPT__(, ) __VA_ARGS__))
#define NOLM_EPRINT(format_string, ...) \
  ::nolm::std::io::_eprint(NOLM_FORMAT_ARGS(format_string __VA_OPT__(, ) __VA_ARGS__))

// `"" __VA_ARGS__` turns an empty argument list into the empty literal and
// leaves a format literal as it is; the line feed is then joined to it.
#define NOLM_PRINTLN(...) ::nolm::std::io::_print(NOLM_LINE_ARGS_("" __VA_ARGS__))
#define NOLM_EPRINTLN(...) ::nolm::std::io::_eprint(NOLM_LINE_ARGS_("" __VA_ARGS__))
#define NOLM_LINE_ARGS_(format_string, ...) \
  NOLM_FORMAT_ARGS(format_string "\n" __VA_OPT__(, ) __VA_ARGS__)
