// The Unicode predicates of a character.
//
// ASCII is answered here without touching the tables; every other
// character goes to the generated tables of core::unicode (unicode_data.h).
//
//   is_alphabetic        Alphabetic
//   is_lowercase         Lowercase
//   is_uppercase         Uppercase
//   is_whitespace        White_Space
//   is_numeric           general category N (Nd, Nl, No)
//   is_alphanumeric      alphabetic or numeric
//   is_grapheme_extended Grapheme_Extend
//   is_cased, is_case_ignorable   Cased and Case_Ignorable (the final-sigma rule)
#pragma once

#include "core/src/primitive.h"
#include "core/src/unicode/unicode_data.h"

namespace nolm::core::char_ {

inline bool is_ascii(char32_t c) {
  return c < 0x80;
}

inline bool is_alphabetic(char32_t c) {
  if (c < 0x80) return ((c | 0x20) - U'a') < 26;
  return unicode::unicode_data::alphabetic::lookup_slow(c);
}

inline bool is_lowercase(char32_t c) {
  if (c < 0x80) return c - U'a' < 26;
  return unicode::unicode_data::lowercase::lookup(c);
}

inline bool is_uppercase(char32_t c) {
  if (c < 0x80) return c - U'A' < 26;
  return unicode::unicode_data::uppercase::lookup(c);
}

inline bool is_whitespace(char32_t c) {
  if (c < 0x80) return c == U' ' || c - U'\t' < 5;  // tab, line feed, vertical tab, form feed, CR
  return unicode::unicode_data::white_space::lookup(c);
}

inline bool is_numeric(char32_t c) {
  if (c < 0x80) return c - U'0' < 10;
  return unicode::unicode_data::n::lookup_slow(c);
}

inline bool is_alphanumeric(char32_t c) {
  return is_alphabetic(c) || is_numeric(c);
}

inline bool is_grapheme_extended(char32_t c) {
  return unicode::unicode_data::grapheme_extend::lookup(c);
}

inline bool is_cased(char32_t c) {
  return unicode::unicode_data::cased::lookup(c);
}

inline bool is_case_ignorable(char32_t c) {
  return unicode::unicode_data::case_ignorable::lookup(c);
}

}  // namespace nolm::core::char_
