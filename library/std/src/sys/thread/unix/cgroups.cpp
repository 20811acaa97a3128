#include "std/src/sys/thread/unix/cgroups.h"

#include <utility>

#include "alloc/src/string.h"
#include "core/src/num/int_parse.h"
#include "core/src/str/converts.h"
#include "core/src/str/pattern.h"
#include "core/src/str/split.h"
#include "core/src/str/trim.h"
#include "std/src/ffi/os_str.h"
#include "std/src/fs/dir.h"
#include "std/src/fs/file.h"
#include "std/src/io/buffered/buf_reader.h"
#include "std/src/path.h"

namespace nolm::std::sys::thread::unix::cgroups {

namespace {

using ::nolm::alloc::string::String;
using std::path::Path;
using std::path::PathBuf;

Slice<const u8> bytes_of(Str s) {
  return Slice<const u8>(s.bytes(), s.len);
}

// The group paths and the kernel's file names are raw bytes.
Path as_path(Slice<const u8> bytes) {
  return Path(ffi::OsStr::from_bytes(bytes));
}

Vec<u8> copy_of(Slice<const u8> b) {
  return Vec<u8>::from(b);
}

// Whether `path` exists; an error other than "not found" counts as no.
bool exists(Path path) {
  io::Result<bool> found = std::fs::exists(path);
  return found.is_ok() && found.value();
}

// Whether a comma-separated list holds exactly `name` as one of its items.
bool list_contains(Str list, Str name) {
  auto items = core::str::split(list, U',');
  for (Option<Str> item = items.next(); item.is_some(); item = items.next())
    if (*item == name) return true;
  return false;
}

// The text of one of the kernel's files, or nothing when it cannot be read
// or is not UTF-8. These files report a size of 0 (or a page), so the read
// runs to the end of file whatever the size says.
Option<String> read_text(Path path) {
  io::Result<String> text = std::fs::read_to_string(path);
  if (text.is_err()) return None;
  return ::std::move(text).value();
}

Option<usize> read_limit_file(Path path) {
  Option<String> text = read_text(path);
  if (text.is_none()) return None;
  auto value = core::num::from_str<usize>(core::str::trim(text->as_str()));
  if (value.is_err()) return None;
  return value.value();
}

// The quotient of one cpu.max text: its first line's first two fields as
// limit and period; nothing for "max", a zero period or anything unparsed.
Option<usize> cpu_max_quotient(Str text) {
  Str line = text;
  Option<usize> nl = core::str::find(text, U'\n');
  if (nl.is_some()) line = text.slice_unchecked(0, *nl);
  if (line.len != 0 && line.ptr[line.len - 1] == '\r') line.len -= 1;
  auto fields = core::str::split(line, U' ');
  Option<Str> limit_text = fields.next();
  Option<Str> period_text = fields.next();
  if (limit_text.is_none() || period_text.is_none()) return None;
  auto limit = core::num::from_str<usize>(*limit_text);
  auto period = core::num::from_str<usize>(*period_text);
  if (limit.is_err() || period.is_err() || period.value() == 0) return None;
  return limit.value() / period.value();
}

usize min(usize a, usize b) {
  return a < b ? a : b;
}

}  // namespace

Option<GroupPath> parse_cgroup_file(Slice<const u8> text) {
  Option<GroupPath> taken;
  usize pos = 0;
  while (pos <= text.len) {
    usize end = pos;
    while (end < text.len && text.ptr[end] != '\n') ++end;
    const Slice<const u8> line(text.ptr + pos, end - pos);
    pos = end + 1;

    usize first = 0;
    while (first < line.len && line.ptr[first] != ':') ++first;
    if (first + 1 >= line.len) continue;  // no ":", or nothing after it
    const Slice<const u8> rest(line.ptr + first + 1, line.len - first - 1);
    usize second = 0;
    while (second < rest.len && rest.ptr[second] != ':') ++second;
    const Slice<const u8> controllers(rest.ptr, second);
    Option<Slice<const u8>> path;
    if (second < rest.len && second + 1 < rest.len)
      path = Slice<const u8>(rest.ptr + second + 1, rest.len - second - 1);

    if (controllers.len == 0) {
      if (taken.is_none() && path.is_some())
        taken = GroupPath{copy_of(Slice<const u8>(path->ptr + 1, path->len - 1)), 2};
      continue;
    }
    auto names = core::str::from_utf8(controllers);
    if (names.is_err() || !list_contains(names.value(), "cpu")) continue;
    if (path.is_some()) {
      taken = GroupPath{copy_of(Slice<const u8>(path->ptr + 1, path->len - 1)), 1};
    } else {
      taken = None;
    }
  }
  return taken;
}

usize quota(const Roots& roots) {
  io::Result<Vec<u8>> text = std::fs::read(Path(roots.proc_self).join("cgroup"));
  if (text.is_err()) return NO_LIMIT;
  Option<GroupPath> group = parse_cgroup_file(text.value().as_slice());
  if (group.is_none()) return NO_LIMIT;
  if (group->version == 2) return quota_v2(roots, group->path.as_slice());
  return quota_v1(roots, group->path.as_slice());
}

usize quota_v2(const Roots& roots, Slice<const u8> group) {
  const Path root(roots.sys_fs_cgroup);
  PathBuf path = root.join(as_path(group));
  path.push("cgroup.controllers");
  if (!exists(path)) return NO_LIMIT;
  path.pop();

  usize quota = NO_LIMIT;
  while (path.as_path().starts_with(root)) {
    path.push("cpu.max");
    Option<String> text = read_text(path);
    if (text.is_some()) {
      Option<usize> q = cpu_max_quotient(text->as_str());
      if (q.is_some()) quota = min(quota, *q);
    }
    path.pop();
    if (!path.pop()) break;
  }
  return quota;
}

Option<usize> read_limit_file(Slice<const u8> path) {
  return read_limit_file(as_path(path));
}

namespace {

// The legacy search below one mount point; nothing when the group's
// directory does not exist there.
Option<usize> quota_v1_under(Path mount, Path group) {
  PathBuf path = mount.join(group);
  if (!exists(path)) return None;

  usize quota = NO_LIMIT;
  while (path.as_path().starts_with(mount)) {
    Option<usize> limit = read_limit_file(path.as_path().join("cpu.cfs_quota_us").as_path());
    Option<usize> period = read_limit_file(path.as_path().join("cpu.cfs_period_us").as_path());
    if (limit.is_some() && period.is_some() && *period != 0) quota = min(quota, *limit / *period);
    if (!path.pop()) break;
  }
  return quota;
}

}  // namespace

usize quota_v1(const Roots& roots, Slice<const u8> group) {
  static constexpr Str MOUNTS[] = {"cpu", "cpu,cpuacct"};
  const Path root(roots.sys_fs_cgroup);
  for (Str name : MOUNTS) {
    Option<usize> q = quota_v1_under(root.join(name), as_path(group));
    if (q.is_some()) return *q;
  }
  Option<Mountpoint> found = find_mountpoint(roots, group);
  if (found.is_some()) {
    Option<usize> q =
        quota_v1_under(as_path(found->mount.as_slice()), as_path(found->group.as_slice()));
    if (q.is_some()) return *q;
  }
  return NO_LIMIT;
}

Option<Mountpoint> find_mountpoint(const Roots& roots, Slice<const u8> group) {
  io::Result<std::fs::File> opened = std::fs::File::open(Path(roots.proc_self).join("mountinfo"));
  if (opened.is_err()) return None;
  io::buffered::BufReader<std::fs::File> reader(8 * 1024, ::std::move(opened).value());

  String line;
  for (;;) {
    line.clear();
    io::Result<usize> n = reader.read_line(line);
    if (n.is_err() || n.value() == 0) return None;  // unreadable, not UTF-8, or the end

    // "id parent major:minor root mount-point options [optional...] - type source super-options"
    auto fields = core::str::split(core::str::trim(line.as_str()), U' ');
    Option<Str> front[5];
    for (Option<Str>& f : front) f = fields.next();
    Option<Str> super_options = fields.next_back();
    Option<Str> source = fields.next_back();
    Option<Str> fs_type = fields.next_back();
    if (front[4].is_none() || fs_type.is_none()) return None;
    (void)source;
    if (!(*fs_type == "cgroup") || !list_contains(*super_options, "cpu")) continue;

    // The mount's root is compared with the group path, which has no
    // leading "/".
    Str root = *front[3];
    while (root.len != 0 && root.ptr[0] == '/') root = root.slice_unchecked(1, root.len - 1);
    Result<Path, std::path::StripPrefixError> below = as_path(group).strip_prefix(Path(root));
    if (below.is_err()) continue;
    return Mountpoint{copy_of(bytes_of(*front[4])), copy_of(below.value().as_u8_slice())};
  }
}

}  // namespace nolm::std::sys::thread::unix::cgroups
