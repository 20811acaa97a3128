// `std::fmt`: the formatter, the formatting traits and the debug builders.
#pragma once

#include "alloc/src/fmt.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/float.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "core/src/fmt/traits.h"
#include "core/src/fmt/tuple.h"
#include "core/src/fmt/vocabulary.h"

namespace nolm::std::fmt {
using namespace ::nolm::core::fmt;
}  // namespace nolm::std::fmt
