// Character properties used by escaping.
//
// These are interim rules until the generated Unicode tables land: they
// cover ASCII exactly and classify the rest conservatively (C1 controls,
// surrogates, noncharacters and the line/paragraph separators are not
// printable; the main combining-mark blocks are grapheme extenders).
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::unicode {

namespace printable {
NOLM_API bool is_printable(char32_t c);
}

namespace unicode_data::grapheme_extend {
NOLM_API bool lookup(char32_t c);
}

}  // namespace nolm::core::unicode
