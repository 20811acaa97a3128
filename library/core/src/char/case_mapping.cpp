/*
 * Writes the characters still left, front to back, stopping at the first write error.
 */
#include "core/src/char/case_mapping.h"

namespace nolm::core::char_ {

fmt::Result CaseMappingIter::fmt(fmt::Formatter& f) const {
  for (char32_t c : *this) NOLM_TRY(f.write_char(c));
  return fmt::ok();
}

}  // namespace nolm::core::char_
