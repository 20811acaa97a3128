// The entry points behind the print macros (lang/print.h): formatted text
// to standard output or standard error, defined in std/src/io/stdio.cpp.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/arguments.h"

namespace nolm::std::io {
NOLM_API void _print(const core::fmt::Arguments& args);
NOLM_API void _eprint(const core::fmt::Arguments& args);
}  // namespace nolm::std::io
