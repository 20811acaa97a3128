// Decoding UTF-16: `DecodeUtf16` turns a source of 16-bit units into
// characters, or a `DecodeUtf16Error` for each unpaired surrogate.
//
//   unit outside D800..DFFF           the character itself
//   D800..DBFF, then DC00..DFFF       0x10000 + ((high & 0x3FF) << 10) + (low & 0x3FF)
//   any other surrogate               an error carrying that unit
//
// After a high surrogate that is not followed by a low one, decoding goes
// on with the unit that followed it, so D83D 0041 gives an error and then
// 'A'.
//
// A unit source is any type with `Option<u16> next()` and
// `usize size_lower()` (a lower bound on the units left); `Utf16Units`
// reads a span of units, `Utf16Bytes` a byte span two bytes per unit in
// either order, ignoring an odd last byte.
//
// `DecodeUtf16Error` displays "unpaired surrogate found: " and the unit in
// lower-case hexadecimal.
#pragma once

#include <utility>

#include "core/src/iter/cursor.h"
#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::char_::decode {

class DecodeUtf16Error {
 public:
  explicit constexpr DecodeUtf16Error(u16 code) : code_(code) {}
  // The surrogate that had no partner.
  constexpr u16 unpaired_surrogate() const { return code_; }
  friend constexpr bool operator==(DecodeUtf16Error a, DecodeUtf16Error b) {
    return a.code_ == b.code_;
  }

 private:
  u16 code_;
};

// "unpaired surrogate found: d800"
NOLM_API fmt::Result display_decode_utf16_error(DecodeUtf16Error e, fmt::Formatter& f);
// "DecodeUtf16Error { code: 55296 }"
NOLM_API fmt::Result debug_decode_utf16_error(DecodeUtf16Error e, fmt::Formatter& f);

// The units of a span.
class Utf16Units {
 public:
  explicit Utf16Units(Slice<const u16> units) : cur_(units.ptr), end_(units.ptr + units.len) {}
  Option<u16> next() {
    if (cur_ == end_) return None;
    return *cur_++;
  }
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<Utf16Units>(this); }
  ::nolm::core::iter::End end() const { return {}; }
  usize size_lower() const { return static_cast<usize>(end_ - cur_); }

 private:
  const u16* cur_;
  const u16* end_;
};

enum class ByteOrder : u8 { Little, Big };

// Units assembled from byte pairs; an odd last byte is not read.
class Utf16Bytes {
 public:
  Utf16Bytes(Slice<const u8> bytes, ByteOrder order)
      : cur_(bytes.ptr), end_(bytes.ptr + (bytes.len & ~usize(1))), order_(order) {}
  Option<u16> next() {
    if (cur_ == end_) return None;
    const u16 a = cur_[0], b = cur_[1];
    cur_ += 2;
    return order_ == ByteOrder::Little ? static_cast<u16>(a | (b << 8))
                                       : static_cast<u16>((a << 8) | b);
  }
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<Utf16Bytes>(this); }
  ::nolm::core::iter::End end() const { return {}; }
  usize size_lower() const { return static_cast<usize>(end_ - cur_) / 2; }

 private:
  const u8* cur_;
  const u8* end_;
  ByteOrder order_;
};

template <class Source>
class DecodeUtf16 {
 public:
  explicit DecodeUtf16(Source units) : units_(::std::move(units)) {}

  // The next character or error; None when the units are used up.
  Option<Result<char32_t, DecodeUtf16Error>> next() {
    u16 u;
    if (has_buf_) {
      u = buf_;
      has_buf_ = false;
    } else {
      Option<u16> n = units_.next();
      if (n.is_none()) return None;
      u = *n;
    }
    if (u < 0xD800 || u > 0xDFFF) return Result<char32_t, DecodeUtf16Error>(Ok(char32_t(u)));
    if (u >= 0xDC00) return Result<char32_t, DecodeUtf16Error>(Err(DecodeUtf16Error(u)));
    // A high surrogate: its partner must come next.
    Option<u16> n2 = units_.next();
    if (n2.is_none()) return Result<char32_t, DecodeUtf16Error>(Err(DecodeUtf16Error(u)));
    const u16 u2 = *n2;
    if (u2 < 0xDC00 || u2 > 0xDFFF) {
      buf_ = u2;  // decoded on its own next time
      has_buf_ = true;
      return Result<char32_t, DecodeUtf16Error>(Err(DecodeUtf16Error(u)));
    }
    const u32 c = ((static_cast<u32>(u & 0x3FF) << 10) | (u2 & 0x3FF)) + 0x10000;
    return Result<char32_t, DecodeUtf16Error>(Ok(static_cast<char32_t>(c)));
  }
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<DecodeUtf16>(this); }
  ::nolm::core::iter::End end() const { return {}; }

  // A lower bound on the items left: two units may make one character, so
  // half the units left (rounded up), plus a held-back unit.
  usize size_lower() const {
    const usize low = units_.size_lower();
    return (low + 1) / 2 + (has_buf_ ? 1 : 0);
  }

 private:
  Source units_;
  u16 buf_ = 0;  // a unit read after an unpaired high surrogate, when has_buf_
  bool has_buf_ = false;
};

inline DecodeUtf16<Utf16Units> decode_utf16(Slice<const u16> units) {
  return DecodeUtf16<Utf16Units>(Utf16Units(units));
}

}  // namespace nolm::core::char_::decode

namespace nolm::core::char_ {
using decode::decode_utf16;
using decode::DecodeUtf16;
using decode::DecodeUtf16Error;
}  // namespace nolm::core::char_

template <>
struct nolm::core::fmt::Display<nolm::core::char_::decode::DecodeUtf16Error> {
  static Result fmt(const nolm::core::char_::decode::DecodeUtf16Error& e, Formatter& f) {
    return nolm::core::char_::decode::display_decode_utf16_error(e, f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::char_::decode::DecodeUtf16Error> {
  static Result fmt(const nolm::core::char_::decode::DecodeUtf16Error& e, Formatter& f) {
    return nolm::core::char_::decode::debug_decode_utf16_error(e, f);
  }
};
