// The platform side of paths: "/" is the only separator, there are no
// prefixes, and `absolute` works on the text alone.
#pragma once

#include "core/src/primitive.h"
#include "std/src/io/error.h"
#include "std/src/path.h"

namespace nolm::std::sys::path::unix {

inline constexpr char32_t MAIN_SEP = '/';
inline constexpr Str MAIN_SEP_STR = "/";

constexpr bool is_sep_byte(u8 b) {
  return b == '/';
}

// `path` made absolute without touching the file system (see
// std::path::absolute): a leading "." dropped, a relative path joined to
// the working directory, exactly two leading separators kept, every other
// component pushed in turn, a trailing separator kept.
io::Result<std::path::PathBuf> absolute(std::path::Path path);

}  // namespace nolm::std::sys::path::unix
