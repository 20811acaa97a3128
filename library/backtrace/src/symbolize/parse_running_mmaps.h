// One line of "/proc/self/maps":
//
//   55d0c1a2b000-55d0c1a4c000 r-xp 00002000 fd:01 1234567   /usr/bin/prog
//
// address range, permissions, offset, device, inode and path name, fields
// separated by runs of spaces; the path name is the rest of the line
// (possibly empty, possibly with spaces of its own). Numbers are
// hexadecimal except the inode, which the kernel writes in decimal.
#pragma once

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::std::backtrace_engine::symbolize::parse_running_mmaps {

struct MapsEntry {
  u64 address_start;
  u64 address_end;
  char perms[4];
  u64 offset;
  u64 dev_major;
  u64 dev_minor;
  u64 inode;
  Str pathname;  // borrows from the line

  // Parses one line; the error is a fixed text.
  NOLM_API static Result<MapsEntry, Str> from_str(Str line);

  bool contains(u64 addr) const { return address_start <= addr && addr < address_end; }
};

// The entries of "/proc/self/maps" over `text` (which must outlive them);
// none as soon as one line fails to parse.
NOLM_API bool parse_maps(Str text, ::nolm::alloc::vec::Vec<MapsEntry>* out);

}  // namespace nolm::std::backtrace_engine::symbolize::parse_running_mmaps
