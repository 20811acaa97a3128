// `Chars`: the characters of a text, front to back or back to front.
//
// Decoding trusts the text to be valid UTF-8 (the `Str` invariant).
// `count` counts without decoding (count.h). Range-for works:
// `for (char32_t c : Chars(text))`. `CharIndices` pairs each character
// with its byte offset.
#pragma once

#include "core/src/iter/cursor.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/count.h"
#include "core/src/str/str.h"
#include "core/src/str/validations.h"

namespace nolm::core::str::iter {

class Chars {
 public:
  explicit Chars(Str s) : cur_(s.bytes()), end_(s.bytes() + s.len) {}

  Option<char32_t> next() { return validations::next_code_point(cur_, end_); }
  Option<char32_t> next_back() { return validations::next_code_point_reverse(cur_, end_); }

  // The number of characters left; uses the iterator up.
  usize count() {
    const usize n = count::count_chars(as_str());
    cur_ = end_;
    return n;
  }
  // The text not yet iterated.
  Str as_str() const {
    return Str(reinterpret_cast<const char*>(cur_), static_cast<usize>(end_ - cur_));
  }

  class Iterator {
   public:
    Iterator(const u8* cur, const u8* end) : cur_(cur), end_(end) { advance(); }
    char32_t operator*() const { return c_; }
    Iterator& operator++() {
      advance();
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.done_ == b.done_ && (a.done_ || a.cur_ == b.cur_);
    }

   private:
    void advance() {
      Option<char32_t> c = validations::next_code_point(cur_, end_);
      done_ = c.is_none();
      if (!done_) c_ = *c;
    }
    const u8* cur_;
    const u8* end_;
    char32_t c_ = 0;
    bool done_ = false;
  };
  Iterator begin() const { return Iterator(cur_, end_); }
  Iterator end() const { return Iterator(end_, end_); }

 private:
  const u8* cur_;
  const u8* end_;
};

// The characters of a text with their byte offsets: `(offset, char)`
// pairs, front to back or back to front. Range-for works.
class CharIndices {
 public:
  struct Item {
    usize offset;
    char32_t ch;
    friend constexpr bool operator==(Item, Item) = default;
  };

  explicit CharIndices(Str s) : start_(s.bytes()), chars_(s) {}

  Option<Item> next() {
    const usize offset = offset_of(chars_.as_str().ptr);
    Option<char32_t> c = chars_.next();
    if (c.is_none()) return None;
    return Item{offset, *c};
  }
  Option<Item> next_back() {
    Option<char32_t> c = chars_.next_back();
    if (c.is_none()) return None;
    const Str rest = chars_.as_str();
    return Item{offset_of(rest.ptr + rest.len), *c};
  }
  // The offset of the next character from the front (the text's length
  // when none is left).
  usize offset() const { return offset_of(chars_.as_str().ptr); }
  Str as_str() const { return chars_.as_str(); }

  auto begin() { return ::nolm::core::iter::Cursor<CharIndices>(this); }
  ::nolm::core::iter::End end() const { return {}; }

 private:
  usize offset_of(const char* p) const {
    return static_cast<usize>(reinterpret_cast<const u8*>(p) - start_);
  }
  const u8* start_;
  Chars chars_;
};

}  // namespace nolm::core::str::iter

namespace nolm::core::str {
using iter::CharIndices;
using iter::Chars;
inline Chars chars(Str s) {
  return Chars(s);
}
inline CharIndices char_indices(Str s) {
  return CharIndices(s);
}
}  // namespace nolm::core::str
