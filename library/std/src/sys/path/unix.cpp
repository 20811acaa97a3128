#include "std/src/sys/path/unix.h"

#include "std/src/sys/pal/unix/os.h"

namespace nolm::std::sys::path::unix {

using std::path::Components;
using std::path::Path;
using std::path::PathBuf;

io::Result<PathBuf> absolute(Path path) {
  Result<Path, std::path::StripPrefixError> stripped = path.strip_prefix(".");
  Components components = (stripped.is_ok() ? stripped.value() : path).components();
  const Slice<const u8> bytes = path.as_u8_slice();
  PathBuf normalized;
  if (path.is_absolute()) {
    // Two leading separators may mean something of their own to the
    // system, so they are kept; three or more are one root.
    const bool two =
        bytes.len >= 2 && bytes.ptr[1] == '/' && (bytes.len == 2 || bytes.ptr[2] != '/');
    if (two) {
      components.next();
      normalized = PathBuf::from(Str("//"));
    }
  } else {
    normalized = NOLM_TRY(pal::unix::os::getcwd());
  }
  normalized.extend(components);
  // A trailing separator changes how the system resolves the last
  // component (it must be a directory), so it stays.
  if (bytes.len != 0 && bytes.ptr[bytes.len - 1] == '/') normalized.push_trailing_sep();
  return Ok(::std::move(normalized));
}

}  // namespace nolm::std::sys::path::unix
