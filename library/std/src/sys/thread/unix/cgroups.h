// The CPU-bandwidth limit of the control group this process belongs to,
// as a whole number of CPUs, for `available_parallelism`.
//
// The kernel describes the group in text files:
//   <proc>/cgroup                one line per hierarchy, "id:controllers:path";
//                                the unified hierarchy has empty controllers,
//                                the legacy CPU controller lists "cpu"
//   <cgroup>/<group>/cpu.max     unified: "<limit> <period>", or "max <period>"
//   <mount>/<group>/cpu.cfs_quota_us, cpu.cfs_period_us
//                                legacy: one number each, -1 meaning no limit
//   <proc>/mountinfo             where a legacy "cpu" hierarchy is mounted
// A limit set on any group between ours and the hierarchy's root applies,
// so the smallest quotient limit / period along that path wins.
//
// A quota is a count of CPUs; `NO_LIMIT` (the largest value) means that no
// limit was found. Every failure to read or parse a file is "no limit from
// that file"; nothing here reports an error.
//
// The file-system roots are parameters (`Roots`) so that a test can point
// them at a tree of its own; `REAL_ROOTS` are the kernel's. The loops over
// parent groups stop at the hierarchy's root, and also stop when no
// component is left to remove, so a root of "/" cannot make them spin.
#pragma once

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::std::sys::thread::unix::cgroups {

using ::nolm::alloc::vec::Vec;

inline constexpr usize NO_LIMIT = ~usize(0);

// The directories the kernel's files are read from (no trailing "/").
struct Roots {
  Str proc_self;      // "/proc/self"
  Str sys_fs_cgroup;  // "/sys/fs/cgroup"
};
inline constexpr Roots REAL_ROOTS = {"/proc/self", "/sys/fs/cgroup"};

// The process's group, from the cgroup file: the path field without its
// leading character, and which hierarchy it belongs to.
struct GroupPath {
  Vec<u8> path;
  u8 version;  // 2: unified hierarchy; 1: legacy "cpu" controller
};

// A legacy "cpu" hierarchy's mount point and our group's path below it.
struct Mountpoint {
  Vec<u8> mount;
  Vec<u8> group;
};

// The group named by the text of the cgroup file. Lines are
// "id:controllers:path"; a line with no ":" after its id is skipped. The
// first unified line (empty controllers) gives a version-2 path; any legacy
// line whose controllers include "cpu" replaces what was taken before (a
// version-1 path, or nothing when it has no path). An empty path field
// counts as no path.
NOLM_API Option<GroupPath> parse_cgroup_file(Slice<const u8> text);

// The quota of this process: reads <proc>/cgroup and follows its group.
NOLM_API usize quota(const Roots& roots);

// The unified hierarchy: the smallest cpu.max quotient from the group up to
// the hierarchy's root; no limit unless <group>/cgroup.controllers exists.
NOLM_API usize quota_v2(const Roots& roots, Slice<const u8> group);

// The legacy hierarchy, mounted at <cgroup>/cpu, <cgroup>/cpu,cpuacct or
// wherever mountinfo says (tried in that order; the first whose group
// directory exists is used): the smallest quota / period from the group up
// to the mount point.
NOLM_API usize quota_v1(const Roots& roots, Slice<const u8> group);

// One legacy limit file: its whole text without surrounding white space as
// an unsigned decimal number; nothing when it cannot be read or parsed
// (the unlimited value -1 included).
NOLM_API Option<usize> read_limit_file(Slice<const u8> path);

// The mount point of the legacy "cpu" hierarchy that holds `group`, from
// <proc>/mountinfo read line by line through an 8 KiB buffer, and `group`
// relative to that mount's root. Nothing when no such mount is listed, or
// when a line is unreadable, not UTF-8 or has too few fields.
NOLM_API Option<Mountpoint> find_mountpoint(const Roots& roots, Slice<const u8> group);
inline Option<Mountpoint> find_mountpoint(Slice<const u8> group) {
  return find_mountpoint(REAL_ROOTS, group);
}

}  // namespace nolm::std::sys::thread::unix::cgroups
