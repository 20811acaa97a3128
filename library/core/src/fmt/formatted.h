// Pre-rendered pieces of a formatted number.
//
// Number formatting (exponential integers, floating point) produces a sign
// and a short list of `Part`s instead of a byte buffer, so that padding can
// measure the output before writing it and long zero runs cost nothing.
#pragma once

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::num::fmt {

struct Part {
  enum Kind : u16 { Zeros = 0, Number = 1, Bytes = 2 };
  u16 kind;
  u16 value;    // Number: the value to print in decimal
  usize word0;  // Zeros: the count; Bytes: the pointer
  usize word1;  // Bytes: the length

  static constexpr Part zeros(usize n) { return Part{Zeros, 0, n, 0}; }
  static constexpr Part number(u16 v) { return Part{Number, v, 0, 0}; }
  static Part bytes(const u8* p, usize n) { return Part{Bytes, 0, reinterpret_cast<usize>(p), n}; }
  static Part bytes(Str s) { return bytes(s.bytes(), s.len); }

  const u8* bytes_ptr() const { return reinterpret_cast<const u8*>(word0); }

  // Number of characters this part renders to.
  NOLM_API usize len() const;
  // Renders into `out` (capacity `cap`); None when it does not fit.
  NOLM_API Option<usize> write(u8* out, usize cap) const;
};
static_assert(sizeof(Part) == 24 && offsetof(Part, word0) == 8);

struct Formatted {
  Str sign;
  const Part* parts;
  usize parts_len;

  NOLM_API usize len() const;
  NOLM_API Option<usize> write(u8* out, usize cap) const;
};
static_assert(sizeof(Formatted) == 32);

}  // namespace nolm::core::num::fmt
