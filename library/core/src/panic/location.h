// Source locations of panics.
//
// `Location::caller()` is used as a defaulted argument, so a function that
// takes `const Location& loc = Location::caller()` reports the place its
// caller wrote the call, the C++ form of a tracked caller. The file text is
// a string literal of the compiler and lives for the whole program.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/result.h"
#if !__has_builtin(__builtin_COLUMN)
#include <source_location>
#endif

#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::panic::location {

struct Location {
  Str file;
  u32 line;
  u32 col;

  // A fixed location, for panics that report a place inside the library.
  static constexpr Location at(Str file, u32 line, u32 col) { return Location{file, line, col}; }

#if __has_builtin(__builtin_COLUMN)
  static constexpr Location caller(const char* file = __builtin_FILE(), u32 line = __builtin_LINE(),
                                   u32 col = __builtin_COLUMN()) {
    return Location{Str(file, __builtin_strlen(file)), line, col};
  }
#else
  // GCC has no column builtin; its source-location builtin carries all three.
  static constexpr Location caller(
      ::std::source_location here = ::std::source_location::current()) {
    return Location{Str(here.file_name(), __builtin_strlen(here.file_name())), here.line(),
                    here.column()};
  }
#endif

  // Comparison orders by file (bytewise), then line, then column.
  friend constexpr int compare(const Location& a, const Location& b) {
    usize n = a.file.len < b.file.len ? a.file.len : b.file.len;
    for (usize i = 0; i < n; ++i) {
      unsigned char x = static_cast<unsigned char>(a.file.ptr[i]);
      unsigned char y = static_cast<unsigned char>(b.file.ptr[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    if (a.file.len != b.file.len) return a.file.len < b.file.len ? -1 : 1;
    if (a.line != b.line) return a.line < b.line ? -1 : 1;
    if (a.col != b.col) return a.col < b.col ? -1 : 1;
    return 0;
  }
  friend constexpr bool operator==(const Location& a, const Location& b) {
    return compare(a, b) == 0;
  }
  friend constexpr bool operator<(const Location& a, const Location& b) {
    return compare(a, b) < 0;
  }
};

static_assert(sizeof(Location) == 24);
static_assert(offsetof(Location, line) == 16 && offsetof(Location, col) == 20);

}  // namespace nolm::core::panic::location

namespace nolm {
using core::panic::location::Location;
}

// Display: file ":" line ":" column, as in a panic report. The formatter's
// own width and alignment do not apply.
template <>
struct nolm::core::fmt::Display<nolm::Location> {
  NOLM_API static Result fmt(const nolm::Location& loc, Formatter& f);
};

// Debug: `Location { file: "src/main", line: 3, col: 5 }`.
template <>
struct nolm::core::fmt::Debug<nolm::Location> {
  NOLM_API static Result fmt(const nolm::Location& loc, Formatter& f);
};
