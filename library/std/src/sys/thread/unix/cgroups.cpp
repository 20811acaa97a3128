#include "std/src/sys/thread/unix/cgroups.h"

#include <utility>

#include "alloc/src/string.h"
#include "core/src/num/int_parse.h"
#include "core/src/str/converts.h"
#include "core/src/str/pattern.h"
#include "core/src/str/split.h"
#include "core/src/str/trim.h"
#include "std/src/io/buffered/buf_reader.h"
#include "std/src/sys/fd/unix.h"
#include "std/src/sys/pal/unix/small_file.h"

namespace nolm::std::sys::thread::unix::cgroups {

namespace {

namespace small_file = pal::unix::small_file;
using ::nolm::alloc::string::String;

Slice<const u8> bytes_of(Str s) {
  return Slice<const u8>(s.bytes(), s.len);
}

// Byte offset and length of one path component; the root "/" is a
// component of its own, and empty and "." segments are none.
struct Component {
  usize start;
  usize len;
};

class Components {
 public:
  explicit Components(Slice<const u8> p) : p_(p) {}

  Option<Component> next() {
    if (pos_ == 0 && p_.len != 0 && p_.ptr[0] == '/') {
      while (pos_ < p_.len && p_.ptr[pos_] == '/') ++pos_;
      return Component{0, 1};
    }
    for (;;) {
      while (pos_ < p_.len && p_.ptr[pos_] == '/') ++pos_;
      if (pos_ == p_.len) return None;
      const usize start = pos_;
      while (pos_ < p_.len && p_.ptr[pos_] != '/') ++pos_;
      if (pos_ - start == 1 && p_.ptr[start] == '.') continue;
      return Component{start, pos_ - start};
    }
  }

 private:
  Slice<const u8> p_;
  usize pos_ = 0;
};

bool same_component(Slice<const u8> a, Component ca, Slice<const u8> b, Component cb) {
  if (ca.len != cb.len) return false;
  return ca.len == 0 || __builtin_memcmp(a.ptr + ca.start, b.ptr + cb.start, ca.len) == 0;
}

// `path` with the leading components of `base` removed; nothing when `path`
// does not start with all of them.
Option<Slice<const u8>> strip_prefix(Slice<const u8> path, Slice<const u8> base) {
  Components pc(path);
  Components bc(base);
  usize rest = 0;
  for (;;) {
    Option<Component> b = bc.next();
    if (b.is_none()) break;
    Option<Component> p = pc.next();
    if (p.is_none() || !same_component(path, *p, base, *b)) return None;
    rest = p->start + p->len;
  }
  while (rest < path.len && path.ptr[rest] == '/') ++rest;
  return Slice<const u8>(path.ptr + rest, path.len - rest);
}

bool starts_with(Slice<const u8> path, Slice<const u8> base) {
  return strip_prefix(path, base).is_some();
}

// A path being built and taken apart, as the searches up the group tree
// need: `push` appends a component (an absolute one replaces the path),
// `pop` removes the last component.
class PathBuilder {
 public:
  explicit PathBuilder(Slice<const u8> start) { buf_.extend_from_slice(start); }

  Slice<const u8> as_bytes() const { return buf_.as_slice(); }

  void push(Slice<const u8> part) {
    if (part.len != 0 && part.ptr[0] == '/') {
      buf_.clear();
    } else if (buf_.len() != 0 && buf_.data()[buf_.len() - 1] != '/') {
      buf_.push('/');
    }
    buf_.extend_from_slice(part);
  }
  void push(Str part) { push(bytes_of(part)); }

  // False (and the path unchanged) when there is no component to remove.
  bool pop() {
    const u8* p = buf_.data();
    usize end = buf_.len();
    while (end > 0 && p[end - 1] == '/') --end;
    if (end == 0) return false;
    while (end > 0 && p[end - 1] != '/') --end;
    while (end > 1 && p[end - 1] == '/') --end;
    buf_.truncate(end);
    return true;
  }

 private:
  Vec<u8> buf_;
};

Vec<u8> copy_of(Slice<const u8> b) {
  Vec<u8> v;
  v.extend_from_slice(b);
  return v;
}

// Whether a comma-separated list holds exactly `name` as one of its items.
bool list_contains(Str list, Str name) {
  auto items = core::str::split(list, U',');
  for (Option<Str> item = items.next(); item.is_some(); item = items.next())
    if (*item == name) return true;
  return false;
}

// The text of a small file, or nothing when it cannot be read or is not
// UTF-8.
Option<String> read_text(Slice<const u8> path, usize capacity) {
  io::Result<Vec<u8>> bytes = small_file::read(path, capacity);
  if (bytes.is_err()) return None;
  auto text = String::from_utf8(::std::move(bytes).value());
  if (text.is_err()) return None;
  return ::std::move(text).value();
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
  PathBuilder file(bytes_of(roots.proc_self));
  file.push("cgroup");
  io::Result<Vec<u8>> text = small_file::read(file.as_bytes(), 128);
  if (text.is_err()) return NO_LIMIT;
  Option<GroupPath> group = parse_cgroup_file(text.value().as_slice());
  if (group.is_none()) return NO_LIMIT;
  if (group->version == 2) return quota_v2(roots, group->path.as_slice());
  return quota_v1(roots, group->path.as_slice());
}

usize quota_v2(const Roots& roots, Slice<const u8> group) {
  const Slice<const u8> root = bytes_of(roots.sys_fs_cgroup);
  PathBuilder path(root);
  path.push(group);
  path.push("cgroup.controllers");
  io::Result<bool> exists = small_file::try_exists(path.as_bytes());
  if (exists.is_err() || !exists.value()) return NO_LIMIT;
  path.pop();

  usize quota = NO_LIMIT;
  while (starts_with(path.as_bytes(), root)) {
    path.push("cpu.max");
    Option<String> text = read_text(path.as_bytes(), 20);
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
  Option<String> text = read_text(path, 0);
  if (text.is_none()) return None;
  auto value = core::num::from_str<usize>(core::str::trim(text->as_str()));
  if (value.is_err()) return None;
  return value.value();
}

namespace {

// The legacy search below one mount point; nothing when the group's
// directory does not exist there.
Option<usize> quota_v1_under(Slice<const u8> mount, Slice<const u8> group) {
  PathBuilder path(mount);
  path.push(group);
  io::Result<bool> exists = small_file::try_exists(path.as_bytes());
  if (exists.is_err() || !exists.value()) return None;

  usize quota = NO_LIMIT;
  while (starts_with(path.as_bytes(), mount)) {
    PathBuilder file(path.as_bytes());
    file.push("cpu.cfs_quota_us");
    Option<usize> limit = read_limit_file(file.as_bytes());
    file.pop();
    file.push("cpu.cfs_period_us");
    Option<usize> period = read_limit_file(file.as_bytes());
    if (limit.is_some() && period.is_some() && *period != 0) quota = min(quota, *limit / *period);
    if (!path.pop()) break;
  }
  return quota;
}

}  // namespace

usize quota_v1(const Roots& roots, Slice<const u8> group) {
  static constexpr Str MOUNTS[] = {"cpu", "cpu,cpuacct"};
  for (Str name : MOUNTS) {
    PathBuilder mount(bytes_of(roots.sys_fs_cgroup));
    mount.push(name);
    Option<usize> q = quota_v1_under(mount.as_bytes(), group);
    if (q.is_some()) return *q;
  }
  Option<Mountpoint> found = find_mountpoint(roots, group);
  if (found.is_some()) {
    Option<usize> q = quota_v1_under(found->mount.as_slice(), found->group.as_slice());
    if (q.is_some()) return *q;
  }
  return NO_LIMIT;
}

Option<Mountpoint> find_mountpoint(const Roots& roots, Slice<const u8> group) {
  PathBuilder file(bytes_of(roots.proc_self));
  file.push("mountinfo");
  io::Result<fd::unix::FileDesc> opened = small_file::open_read_only(file.as_bytes());
  if (opened.is_err()) return None;
  io::buffered::BufReader<fd::unix::FileDesc> reader(8 * 1024, ::std::move(opened).value());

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

    Str root = *front[3];
    while (root.len != 0 && root.ptr[0] == '/') root = root.slice_unchecked(1, root.len - 1);
    Option<Slice<const u8>> below = strip_prefix(group, bytes_of(root));
    if (below.is_none()) continue;
    return Mountpoint{copy_of(bytes_of(*front[4])), copy_of(*below)};
  }
}

}  // namespace nolm::std::sys::thread::unix::cgroups
