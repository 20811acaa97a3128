// What a program includes: the vocabulary types, the formatting engine and
// macros, the print macros, and the heap types.
#pragma once

#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/float.h"
#include "core/src/fmt/num.h"
#include "core/src/fmt/tuple.h"
#include "core/src/fmt/vocabulary.h"
#include "core/src/option.h"
#include "core/src/panicking.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "lang/format_args.h"
#include "lang/main.h"
#include "lang/print.h"
#include "core/src/fmt/traits.h"

#if __has_include("alloc/src/string.h")
#include "alloc/src/boxed.h"
#include "alloc/src/fmt.h"
#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#endif
