// Walking bytes that may not be UTF-8, valid run by invalid sequence.
//
// `Utf8Chunks` splits a byte span into chunks; each chunk is a maximal
// valid run (`valid`, text) followed by at most one maximal invalid
// sequence (`invalid`, 0 to 3 bytes). The invalid part holds the bytes of
// the failing sequence up to the last one that was still acceptable:
//
//   61 FF 62        "a" + FF, then "b" + nothing
//   61 F0 9F 98 62  "a" + F0 9F 98, then "b" + nothing
//   E2 82 (end)     "" + E2 82
//
// Only the last chunk may have an empty invalid part; an empty span has no
// chunk at all. Replacing each non-empty invalid part by U+FFFD is lossy
// decoding (`String::from_utf8_lossy`).
//
// `Utf8Chunks::debug()` is the lossy debug view of the bytes: quoted, each
// valid run escaped as `Debug` of text escapes it, each invalid byte as
// "\xNN" with upper-case digits.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::str::lossy {

class Utf8Chunk {
 public:
  Utf8Chunk(Str valid, Slice<const u8> invalid) : valid_(valid), invalid_(invalid) {}

  Str valid() const { return valid_; }
  Slice<const u8> invalid() const { return invalid_; }

 private:
  Str valid_;
  Slice<const u8> invalid_;
};

// The lossy debug view of a byte span (see the top of this file).
struct Debug {
  Slice<const u8> bytes;
};

class Utf8Chunks {
 public:
  explicit Utf8Chunks(Slice<const u8> bytes) : source_(bytes) {}

  // The next chunk, or None once the input is used up.
  NOLM_API Option<Utf8Chunk> next();

  // The input not yet split into chunks.
  Slice<const u8> remaining() const { return source_; }
  Debug debug() const { return Debug{source_}; }

  // Range-for support: `for (Utf8Chunk c : Utf8Chunks(bytes))`.
  class Iterator {
   public:
    explicit Iterator(Utf8Chunks* chunks) : chunks_(chunks) { advance(); }
    Iterator() = default;
    const Utf8Chunk& operator*() const { return *current_; }
    const Utf8Chunk* operator->() const { return &*current_; }
    Iterator& operator++() {
      advance();
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.current_.is_none() && b.current_.is_none();
    }

   private:
    void advance() { current_ = chunks_->next(); }
    Utf8Chunks* chunks_ = nullptr;
    Option<Utf8Chunk> current_;
  };
  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(); }

 private:
  Slice<const u8> source_;
};

// Writes valid text escaped as `Debug` of text escapes it, without the
// quotes; runs that need no escape go out in one write.
fmt::Result write_debug_escaped(Str s, fmt::Formatter& f);

// Writes the lossy debug view of `bytes`.
NOLM_API fmt::Result debug_lossy(Slice<const u8> bytes, fmt::Formatter& f);

}  // namespace nolm::core::str::lossy

namespace nolm::core::str {
using lossy::Utf8Chunk;
using lossy::Utf8Chunks;

// Chunks of `bytes` (see lossy.h).
inline Utf8Chunks utf8_chunks(Slice<const u8> bytes) {
  return Utf8Chunks(bytes);
}
}  // namespace nolm::core::str

template <>
struct nolm::core::fmt::Debug<nolm::core::str::lossy::Debug> {
  static Result fmt(const nolm::core::str::lossy::Debug& d, Formatter& f) {
    return nolm::core::str::lossy::debug_lossy(d.bytes, f);
  }
};
