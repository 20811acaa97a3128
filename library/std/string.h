// `std::string`: the owned text `String`; `std::str` with the text views and
// their operations (iteration, splitting, searching, trimming); number parsing.
#pragma once

#include "alloc/src/str.h"
#include "alloc/src/string.h"
#include "core/src/str/affix.h"
#include "core/src/str/converts.h"
#include "core/src/str/iter.h"
#include "core/src/str/lines.h"
#include "core/src/str/lossy.h"
#include "core/src/str/pattern.h"
#include "core/src/str/split.h"
#include "core/src/str/str.h"
#include "core/src/str/trim.h"
#include "core/src/num/int_parse.h"
#include "core/src/num/dec2flt/mod.h"

namespace nolm::std::string {
using ::nolm::alloc::string::String;
}  // namespace nolm::std::string

namespace nolm::std::str {
using ::nolm::core::str::Str;
}  // namespace nolm::std::str
