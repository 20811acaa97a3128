// Byte spans to text views: `from_utf8` checks, `from_utf8_unchecked`
// trusts the caller. Neither copies or allocates; the view borrows the
// span.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/error.h"
#include "core/src/str/str.h"

namespace nolm::core::str::converts {

// The span as text when it is valid UTF-8, else where it stops being so.
NOLM_API Result<Str, Utf8Error> from_utf8(Slice<const u8> v);
// The same check for a mutable span.
NOLM_API Result<StrMut, Utf8Error> from_utf8_mut(Slice<u8> v);

// The span as text; the caller promises valid UTF-8.
inline Str from_utf8_unchecked(Slice<const u8> v) {
  return Str(reinterpret_cast<const char*>(v.ptr), v.len);
}
inline StrMut from_utf8_unchecked_mut(Slice<u8> v) {
  return StrMut(reinterpret_cast<char*>(v.ptr), v.len);
}

}  // namespace nolm::core::str::converts

namespace nolm::core::str {
using converts::from_utf8;
using converts::from_utf8_mut;
using converts::from_utf8_unchecked;
using converts::from_utf8_unchecked_mut;
}  // namespace nolm::core::str
