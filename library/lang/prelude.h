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

// Everyday names for `using namespace nolm::prelude;`. It holds no name
// `std`, so `std::` keeps meaning the C++ standard library; "nolm.h" adds the
// names of the platform modules.
namespace nolm::prelude {
using ::nolm::Err;
using ::nolm::i128;
using ::nolm::i16;
using ::nolm::i32;
using ::nolm::i64;
using ::nolm::i8;
using ::nolm::isize;
using ::nolm::None;
using ::nolm::Ok;
using ::nolm::Option;
using ::nolm::Result;
using ::nolm::Slice;
using ::nolm::Some;
using ::nolm::Str;
using ::nolm::u128;
using ::nolm::u16;
using ::nolm::u32;
using ::nolm::u64;
using ::nolm::u8;
using ::nolm::Unit;
using ::nolm::usize;
#if __has_include("alloc/src/string.h")
using ::nolm::Box;
using ::nolm::String;
using ::nolm::Vec;
#endif
}  // namespace nolm::prelude
