/*
 * Builds the path operations on the component iterator. Queries step a Components value from one
 * end and return views into the same bytes, while the PathBuf edits truncate or append to the
 * owned buffer. join, with_file_name and the two with-extension methods copy the path first and
 * then run the matching edit on the copy. The extension edits find their cut by turning a stem or
 * name view back into an offset in the buffer.
 */
#include "std/src/path.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "std/src/sys/path/unix.h"

namespace nolm::std::path {

namespace {

using Bytes = Slice<const u8>;

bool is_dot_dot(OsStr name) {
  return name == OsStr("..");
}

// The bounds are not checked, so callers must pass from <= to <= b.len.
OsStr sub(Bytes b, usize from, usize to) {
  return OsStr::from_bytes(b.slice_unchecked(from, to));
}

// Stem and extension: ".." has no extension, a leading "." starts no
// extension, otherwise the split is at the last ".".
struct StemExt {
  Option<OsStr> stem;
  Option<OsStr> ext;
};
// For "a.tar.gz" the scan stops at i = 6, just past the last dot, giving stem "a.tar" (0 to 5) and
// extension "gz" (6 to 8). For "a." it stops at i = 2, so the extension is present but empty.
StemExt rsplit_file_at_dot(OsStr file) {
  if (is_dot_dot(file)) return StemExt{file, None};
  const Bytes b = file.as_bytes();
  usize i = b.len;
  while (i > 0 && b.ptr[i - 1] != '.') --i;
  if (i == 0) return StemExt{file, None};  // no "."
  if (i == 1) return StemExt{file, None};  // the first byte: .bashrc
  return StemExt{sub(b, 0, i - 1), sub(b, i, b.len)};
}

// The part before the first "." that is not the first byte.
OsStr split_file_at_dot(OsStr file) {
  // Without this test the scan would find the dot at index 1 and cut ".." down to ".".
  if (is_dot_dot(file)) return file;
  const Bytes b = file.as_bytes();
  for (usize i = 1; i < b.len; ++i)
    if (b.ptr[i] == '.') return sub(b, 0, i);
  return file;
}

// Steps both sequences together; the rest of `iter` when `prefix` is a
// leading run of it.
template <bool Back>
Option<Components> iter_after(Components iter, Components prefix) {
  for (;;) {
    // Steps a copy, so that iter still includes the component just read when the prefix turns out
    // to be used up. With a/b/c and prefix a/b, the third round finds no y and returns iter with c
    // unread.
    Components iter_next = iter;
    Option<Component> x = Back ? iter_next.next_back() : iter_next.next();
    Option<Component> y = Back ? prefix.next_back() : prefix.next();
    if (y.is_none()) return iter;
    if (x.is_none() || !(*x == *y)) return None;
    iter = iter_next;
  }
}

// The offset of the end of `part` (a view into `whole`).
usize end_offset(Path whole, OsStr part) {
  // Holds only when part points into whole's own bytes: for "a/foo.rs" and stem "foo" it is 2 + 3
  // = 5.
  return static_cast<usize>(part.as_bytes().ptr + part.len() - whole.as_u8_slice().ptr);
}

// Both callers run this before touching the buffer, so a panic leaves the path unchanged.
void validate_extension(OsStr ext) {
  for (u8 b : ext.as_bytes()) {
    if (b == '/') {
      static constexpr Location loc = Location::at("library/std/src/path", 360, 13);
      core::panicking::panic_fmt(
          NOLM_FORMAT_ARGS("extension cannot contain path separators: {:?}", ext), loc);
    }
  }
}

}  // namespace

Option<Path> Path::parent() const {
  Components comps = components();
  // Stepping back consumes the last component, and what comps still holds is the parent.
  Option<Component> last = comps.next_back();
  if (last.is_none()) return None;
  switch (last->kind()) {
    case Component::Kind::Normal:
    case Component::Kind::CurDir:
    case Component::Kind::ParentDir:
      return comps.as_path();
    default:
      return None;
  }
}

Option<OsStr> Path::file_name() const {
  Option<Component> last = components().next_back();
  if (last.is_none() || !last->is_normal()) return None;
  return last->as_os_str();
}

Option<OsStr> Path::file_stem() const {
  Option<OsStr> name = file_name();
  if (name.is_none()) return None;
  return rsplit_file_at_dot(*name).stem;
}

Option<OsStr> Path::extension() const {
  Option<OsStr> name = file_name();
  if (name.is_none()) return None;
  return rsplit_file_at_dot(*name).ext;
}

Option<OsStr> Path::file_prefix() const {
  Option<OsStr> name = file_name();
  if (name.is_none()) return None;
  return split_file_at_dot(*name);
}

bool Path::starts_with(Path base) const {
  // Compares whole components, so "/ab" does not start with "/a".
  return iter_after<false>(components(), base.components()).is_some();
}

bool Path::ends_with(Path child) const {
  return iter_after<true>(components(), child.components()).is_some();
}

Result<Path, StripPrefixError> Path::strip_prefix(Path base) const {
  Option<Components> rest = iter_after<false>(components(), base.components());
  if (rest.is_none()) return Err(StripPrefixError{});
  return Ok(rest->as_path());
}

PathBuf Path::join(Path other) const {
  PathBuf buf = to_path_buf();
  buf.push(other);
  return buf;
}

PathBuf Path::with_file_name(OsStr name) const {
  PathBuf buf = to_path_buf();
  buf.set_file_name(name);
  return buf;
}

PathBuf Path::with_extension(OsStr ext) const {
  // One block of the final size: the path up to the end of its stem, "."
  // and the extension (or the path as it is when it has no file name).
  usize capacity = len();
  if (Option<OsStr> stem = file_stem(); stem.is_some()) {
    // For "a/b.c" and "html" this is 3 + 4 + 1 = 8. The larger of this and the current length is
    // reserved because the whole path is copied in before set_extension cuts it.
    const usize final_len = end_offset(*this, *stem) + (ext.is_empty() ? 0 : ext.len() + 1);
    if (final_len > capacity) capacity = final_len;
  }
  PathBuf buf = PathBuf::with_capacity(capacity);
  buf.as_mut_os_string().push(as_os_str());
  buf.set_extension(ext);
  return buf;
}

PathBuf Path::with_added_extension(OsStr ext) const {
  PathBuf buf = to_path_buf();
  buf.add_extension(ext);
  return buf;
}

Path Path::trim_trailing_sep() const {
  if (!has_trailing_sep()) return *this;
  // A bare "/" keeps its separator, while "/a/" ends in a name and goes on to be trimmed.
  if (has_root()) {
    Option<Component> last = components().next_back();
    if (last.is_some() && last->kind() == Component::Kind::RootDir) return *this;
  }
  Bytes b = as_u8_slice();
  while (b.len > 0 && b.ptr[b.len - 1] == '/') --b.len;
  return Path(OsStr::from_bytes(b));
}

Result<PathBuf, NormalizeError> Path::normalize_lexically() const {
  PathBuf lexical;
  Components iter = components();
  // A look-ahead copy: when the first component is a name, iter has not moved and the main loop
  // still pushes it.
  Components peek = iter;
  Option<Component> first = peek.next();
  if (first.is_none()) return Ok(PathBuf());
  usize root = 0;
  switch (first->kind()) {
    case Component::Kind::ParentDir:
      return Err(NormalizeError{});
    case Component::Kind::RootDir:
    case Component::Kind::CurDir:
      lexical.push(*first);
      iter = peek;
      // The length that ".." may not go below: 1 after a leading "/" or ".", 0 for a path that
      // begins with a name.
      root = lexical.len();
      break;
    default:
      break;
  }
  for (Option<Component> c = iter.next(); c.is_some(); c = iter.next()) {
    switch (c->kind()) {
      case Component::Kind::CurDir:
        break;
      case Component::Kind::ParentDir:
        // "/a/../b" grows to "/a", pops back to "/" and ends as "/b"; "/.." is already at root
        // length 1 and fails.
        if (lexical.len() == root) return Err(NormalizeError{});
        lexical.pop();
        break;
      case Component::Kind::Normal:
        lexical.push(*c);
        break;
      default:
        // A root or prefix can only come first.
        return Err(NormalizeError{});
    }
  }
  return Ok(::std::move(lexical));
}

// Pushing an empty path onto "a" still adds the separator and gives "a/".
void PathBuf::push(Path p) {
  if (p.is_absolute()) {
    inner_.clear();
  } else if (!inner_.is_empty() && !as_path().has_trailing_sep()) {
    inner_.push(OsStr("/"));
  }
  inner_.push(p.as_os_str());
}

bool PathBuf::pop() {
  Option<Path> parent = as_path().parent();
  if (parent.is_none()) return false;
  // The parent is a leading part of this same buffer, so its length is the cut: "a/b/" is cut to 1
  // byte, "a".
  inner_.truncate(parent->len());
  return true;
}

void PathBuf::set_file_name(OsStr name) {
  // Only a real name is removed first: "a/b" with "c" becomes "a/c", but "foo/.." has no file name
  // and becomes "foo/../c".
  if (as_path().file_name().is_some()) pop();
  push(Path(name));
}

bool PathBuf::set_extension(OsStr ext) {
  validate_extension(ext);
  Option<OsStr> stem = as_path().file_stem();
  if (stem.is_none()) return false;
  // Drops the old extension and also any separators after the name, so "a/b.c/" becomes "a/b" even
  // when ext is empty.
  inner_.truncate(end_offset(as_path(), *stem));
  if (!ext.is_empty()) {
    inner_.reserve_exact(ext.len() + 1);
    inner_.push(OsStr("."));
    inner_.push(ext);
  }
  return true;
}

bool PathBuf::add_extension(OsStr ext) {
  validate_extension(ext);
  Option<OsStr> name = as_path().file_name();
  if (name.is_none()) return false;
  // An empty ext skips the truncation too, so "a/b/" keeps its trailing separator; with "c" it
  // becomes "a/b.c".
  if (!ext.is_empty()) {
    inner_.truncate(end_offset(as_path(), *name));
    inner_.reserve_exact(ext.len() + 1);
    inner_.push(OsStr("."));
    inner_.push(ext);
  }
  return true;
}

void PathBuf::push_trailing_sep() {
  // An empty path is left empty, since a lone "/" would turn it into the absolute root.
  if (!is_empty() && !as_path().has_trailing_sep()) inner_.push(OsStr("/"));
}

void PathBuf::pop_trailing_sep() {
  // The trimmed view starts at the same first byte, so its length alone gives the cut.
  inner_.truncate(as_path().trim_trailing_sep().len());
}

io::Result<PathBuf> absolute(Path path) {
  return sys::path::unix::absolute(path);
}

namespace internal {

core::fmt::Result display_strip_prefix_error(core::fmt::Formatter& f) {
  return f.pad("prefix not found");
}
core::fmt::Result debug_strip_prefix_error(core::fmt::Formatter& f) {
  return f.debug_tuple_field1_finish("StripPrefixError", Unit{});
}
core::fmt::Result display_normalize_error(core::fmt::Formatter& f) {
  return f.pad("parent reference `..` points outside of base directory");
}
core::fmt::Result debug_normalize_error(core::fmt::Formatter& f) {
  return f.write_str("NormalizeError");
}

}  // namespace internal

}  // namespace nolm::std::path
