// `Str`: a borrowed view of UTF-8 text, a (pointer, length) pair of bytes.
//
// Invariant: the bytes are valid UTF-8. Constructors from literals and raw
// parts do not check this; code that takes untrusted bytes validates first.
// A view never owns its bytes.
#pragma once

#include "core/src/primitive.h"

namespace nolm::core::str {

struct Str {
  const char* ptr = "";
  usize len = 0;

  constexpr Str() = default;
  constexpr Str(const char* p, usize n) : ptr(p), len(n) {}
  // A string literal; its terminating zero is not part of the text.
  template <usize N>
  constexpr Str(const char (&lit)[N]) : ptr(lit), len(N - 1) {}

  // Text up to the first zero byte of a C string.
  static constexpr Str from_cstr(const char* s) {
    usize n = 0;
    while (s[n] != 0) ++n;
    return Str(s, n);
  }

  constexpr const char* data() const { return ptr; }
  constexpr usize size() const { return len; }
  constexpr bool is_empty() const { return len == 0; }
  constexpr const char* begin() const { return ptr; }
  constexpr const char* end() const { return ptr + len; }
  const u8* bytes() const { return reinterpret_cast<const u8*>(ptr); }

  // Bytes [from, from + n) without any check; the caller keeps the range
  // inside the text and on character boundaries.
  constexpr Str slice_unchecked(usize from, usize n) const { return Str(ptr + from, n); }

  friend constexpr bool operator==(Str a, Str b) {
    if (a.len != b.len) return false;
    for (usize i = 0; i < a.len; ++i)
      if (a.ptr[i] != b.ptr[i]) return false;
    return true;
  }
};

static_assert(sizeof(Str) == 16);

}  // namespace nolm::core::str

namespace nolm {
using core::str::Str;
}
