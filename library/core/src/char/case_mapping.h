// The lower and upper case of one character, as iterators over 1 to 3
// characters (`to_lowercase('İ')` gives 'i', U+0307; `to_uppercase('ß')`
// gives 'S', 'S'). The mappings are context-free: the final-sigma rule of
// whole texts is applied by alloc::str::to_lowercase.
//
// `CaseMappingIter` holds the three characters and the alive range
// [start, end) of them; it iterates from both ends. Display writes the
// characters left, without padding.
#pragma once

#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/unicode/unicode_data.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::char_ {

using option::None;
using option::Option;

class CaseMappingIter {
 public:
  // The characters of `m` up to its first padding U+0000 (the first one
  // always counts: U+0000 maps to itself).
  constexpr explicit CaseMappingIter(unicode::unicode_data::conversions::CaseMapping m)
      : chars_{m.chars[0], m.chars[1], m.chars[2]},
        start_(0),
        end_(m.chars[2] != 0   ? 3
             : m.chars[1] != 0 ? 2
                               : 1) {}

  constexpr Option<char32_t> next() {
    if (start_ == end_) return None;
    return chars_[start_++];
  }
  constexpr Option<char32_t> next_back() {
    if (start_ == end_) return None;
    return chars_[--end_];
  }
  constexpr usize len() const { return end_ - start_; }
  // The characters left, without consuming them.
  constexpr const char32_t* begin() const { return chars_ + start_; }
  constexpr const char32_t* end() const { return chars_ + end_; }

  NOLM_API fmt::Result fmt(fmt::Formatter& f) const;

 private:
  char32_t chars_[3];
  u8 start_;
  u8 end_;
};

class ToLowercase : public CaseMappingIter {
 public:
  using CaseMappingIter::CaseMappingIter;
};
class ToUppercase : public CaseMappingIter {
 public:
  using CaseMappingIter::CaseMappingIter;
};

inline ToLowercase to_lowercase(char32_t c) {
  return ToLowercase(unicode::unicode_data::conversions::to_lower(c));
}
inline ToUppercase to_uppercase(char32_t c) {
  return ToUppercase(unicode::unicode_data::conversions::to_upper(c));
}

}  // namespace nolm::core::char_

namespace nolm::core::fmt {
template <>
struct Display<char_::ToLowercase> {
  static Result fmt(const char_::ToLowercase& it, Formatter& f) { return it.fmt(f); }
};
template <>
struct Display<char_::ToUppercase> {
  static Result fmt(const char_::ToUppercase& it, Formatter& f) { return it.fmt(f); }
};
}  // namespace nolm::core::fmt
