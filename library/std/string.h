// `std::string`: the owned text `String`, and `std::str` with the text views.
#pragma once

#include "alloc/src/str.h"
#include "alloc/src/string.h"
#include "core/src/str/str.h"

namespace nolm::std::string {
using ::nolm::alloc::string::String;
}  // namespace nolm::std::string

namespace nolm::std::str {
using ::nolm::core::str::Str;
}  // namespace nolm::std::str
