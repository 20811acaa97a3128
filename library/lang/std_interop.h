// Working with the C++ standard library's vocabulary types.
//
// A program includes this header next to the prelude; the library itself
// never does, so only programs pay for the standard headers below.
//
// Formatting:
//
//   std::string, std::string_view   Display: the text, padded like `Str`;
//                                    Debug: quoted and escaped. Bytes that
//                                    are not UTF-8 show as U+FFFD (Display)
//                                    or as \xNN escapes (Debug).
//   std::vector, std::array,         Debug: "[1, 2, 3]", like `Vec`
//   std::span
//   std::optional                    Debug: "Some(..)" or "None", like
//                                    `Option`
//
// Conversions (declared on the library's types, by the shape of the
// standard types, so they need nothing from here but the formatting):
//
//   Str s = std_string;              a view, checked to be UTF-8
//   Slice<const T> v = std_vector;   also std::array and std::span
//   std::string(string)              a copy (explicit)
//   std::string_view(str)            a view (explicit)
//
// `std::hash` of the text types hashes their bytes as
// `std::hash<std::string_view>` does, so a `String` and the
// `std::string` with the same text hash alike.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alloc/src/ffi/c_str.h"
#include "alloc/src/string.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::lang::interop {

// The bytes of a standard string, formatted as text; invalid UTF-8 is
// formatted lossily instead of being trusted.
inline core::fmt::Result display_bytes(const char* p, usize n, core::fmt::Formatter& f) {
  return core::fmt::display_bytes_lossy(Slice<const u8>(reinterpret_cast<const u8*>(p), n), f);
}
inline core::fmt::Result debug_bytes(const char* p, usize n, core::fmt::Formatter& f) {
  return core::fmt::debug_bytes_lossy(Slice<const u8>(reinterpret_cast<const u8*>(p), n), f);
}

template <class T>
core::fmt::Result debug_items(const T* items, usize n, core::fmt::Formatter& f) {
  return f.debug_list().entries(Slice<const T>(items, n)).finish();
}

}  // namespace nolm::lang::interop

namespace nolm::core::fmt {

template <class Traits, class A>
struct Display<::std::basic_string<char, Traits, A>> {
  static Result fmt(const ::std::basic_string<char, Traits, A>& s, Formatter& f) {
    return lang::interop::display_bytes(s.data(), s.size(), f);
  }
};
template <class Traits, class A>
struct Debug<::std::basic_string<char, Traits, A>> {
  static Result fmt(const ::std::basic_string<char, Traits, A>& s, Formatter& f) {
    return lang::interop::debug_bytes(s.data(), s.size(), f);
  }
};
template <class Traits>
struct Display<::std::basic_string_view<char, Traits>> {
  static Result fmt(const ::std::basic_string_view<char, Traits>& s, Formatter& f) {
    return lang::interop::display_bytes(s.data(), s.size(), f);
  }
};
template <class Traits>
struct Debug<::std::basic_string_view<char, Traits>> {
  static Result fmt(const ::std::basic_string_view<char, Traits>& s, Formatter& f) {
    return lang::interop::debug_bytes(s.data(), s.size(), f);
  }
};

template <class T, class A>
requires Implements<Debug, T>
struct Debug<::std::vector<T, A>> {
  static Result fmt(const ::std::vector<T, A>& v, Formatter& f) {
    return lang::interop::debug_items(v.data(), v.size(), f);
  }
};
template <class T, usize N>
requires Implements<Debug, T>
struct Debug<::std::array<T, N>> {
  static Result fmt(const ::std::array<T, N>& a, Formatter& f) {
    return lang::interop::debug_items(a.data(), a.size(), f);
  }
};
template <class T, usize Extent>
requires Implements<Debug, ::std::remove_cv_t<T>>
struct Debug<::std::span<T, Extent>> {
  static Result fmt(const ::std::span<T, Extent>& s, Formatter& f) {
    return lang::interop::debug_items<::std::remove_cv_t<T>>(s.data(), s.size(), f);
  }
};
template <class T>
requires Implements<Debug, T>
struct Debug<::std::optional<T>> {
  static Result fmt(const ::std::optional<T>& o, Formatter& f) {
    if (!o.has_value()) return f.write_str("None");
    return f.debug_tuple_field1_finish("Some", *o);
  }
};

}  // namespace nolm::core::fmt

namespace nolm::lang::interop {
inline usize hash_text(Str s) {
  return ::std::hash<::std::string_view>{}(::std::string_view(s.ptr, s.len));
}
}  // namespace nolm::lang::interop

template <>
struct std::hash<nolm::Str> {
  nolm::usize operator()(nolm::Str s) const noexcept { return nolm::lang::interop::hash_text(s); }
};
template <>
struct std::hash<nolm::String> {
  nolm::usize operator()(const nolm::String& s) const noexcept {
    return nolm::lang::interop::hash_text(s.as_str());
  }
};
template <>
struct std::hash<nolm::BoxedStr> {
  nolm::usize operator()(const nolm::BoxedStr& s) const noexcept {
    return nolm::lang::interop::hash_text(s.as_str());
  }
};
template <>
struct std::hash<nolm::CowStr> {
  nolm::usize operator()(const nolm::CowStr& s) const noexcept {
    return nolm::lang::interop::hash_text(s.as_str());
  }
};
template <>
struct std::hash<nolm::alloc::ffi::c_str::CStr> {
  nolm::usize operator()(const nolm::alloc::ffi::c_str::CStr& s) const noexcept {
    const auto b = s.to_bytes();
    return nolm::lang::interop::hash_text(nolm::Str(reinterpret_cast<const char*>(b.ptr), b.len));
  }
};
template <>
struct std::hash<nolm::alloc::ffi::c_str::CString> {
  nolm::usize operator()(const nolm::alloc::ffi::c_str::CString& s) const noexcept {
    return std::hash<nolm::alloc::ffi::c_str::CStr>{}(s.as_c_str());
  }
};
