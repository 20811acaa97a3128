/*
 * Turns a feature number into its table name, checking the range first because `from_index`
 * accepts any number.
 */
#include "std_detect/src/detect/arch_x86.h"

#include "core/src/panicking.h"

namespace nolm::std_detect::detect {

Str Feature::to_str(const Location& loc) const {
  if (NOLM_UNLIKELY(index_ >= FEATURE_COUNT))
    core::panicking::panic("internal error: entered unreachable code", loc);
  return FEATURE_NAMES[index_];
}

}  // namespace nolm::std_detect::detect
