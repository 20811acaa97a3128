/*
 * Compares two OS strings with A to Z folded to lower case; bytes from 0x80 up must match exactly.
 */
#include "std/src/ffi/os_str.h"

namespace nolm::std::ffi::os_str {

bool OsStr::eq_ignore_ascii_case(OsStr other) const {
  if (len() != other.len()) return false;
  auto lower = [](u8 b) { return b >= 'A' && b <= 'Z' ? static_cast<u8>(b + 32) : b; };
  for (usize i = 0; i < len(); ++i)
    if (lower(data()[i]) != lower(other.data()[i])) return false;
  return true;
}

}  // namespace nolm::std::ffi::os_str
