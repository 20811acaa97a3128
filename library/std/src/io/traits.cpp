/*
 * Prints a seek position as its variant name around the offset, with the tag deciding the offset's
 * signedness.
 */
#include "std/src/io/traits.h"

#include "core/src/fmt/num.h"

namespace nolm::core::fmt {

Result Debug<std::io::SeekFrom>::fmt(const std::io::SeekFrom& s, Formatter& f) {
  using Tag = std::io::SeekFrom::Tag;
  switch (s.tag) {
    case Tag::Start: {
      u64 offset = s.start_offset();
      return f.debug_tuple_field1_finish("Start", offset);
    }
    case Tag::End: {
      // End(-1) is stored as 2^64 - 1; the signed read restores -1.
      i64 offset = s.signed_offset();
      return f.debug_tuple_field1_finish("End", offset);
    }
    // A tag without its own case would print as Current.
    default: {
      i64 offset = s.signed_offset();
      return f.debug_tuple_field1_finish("Current", offset);
    }
  }
}

}  // namespace nolm::core::fmt
