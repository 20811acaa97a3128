// The DWARF reader: from an address inside an object to its source frames.
//
// A `Context` is built over the debug sections of one object (plus an
// optional supplementary file and an optional split-DWARF package). It
// parses lazily and keeps what it parsed:
//
//   on the first lookup   the unit headers and the address-to-unit table,
//                         from ".debug_aranges" for the units it lists and
//                         from each other unit's own address ranges
//   per unit, on the      its abbreviations, its root entry, its line
//   first address in it   table (rows and file names) and its function
//                         tree (subprograms with their inlined calls)
//
// `find_frames(addr, cb)` reports the frames at `addr`, innermost first:
// the innermost inlined call (its name, the line table's file, line and
// column), then each caller up to the subprogram, each with the call site
// recorded by the inlined call inside it. DWARF versions 2 to 5 are read,
// in 32- and 64-bit form.
//
// Malformed data never faults: reads are bounds-checked, recursion and
// reference chains are capped, and a unit that fails to parse gives no
// frames (its neighbours still do).
//
// Entries that a DWARF compressor moved into a supplementary file (named
// by the debug file's ".gnu_debugaltlink") are reached through the
// supplementary reference and string forms: names, abstract origins and
// specifications are followed there like references inside the object.
#pragma once

#include "alloc/src/boxed.h"
#include "alloc/src/vec/vec.h"
#include "backtrace/src/symbolize/elf.h"
#include "backtrace/src/symbolize/stash.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::std::backtrace_engine::symbolize::dwarf {

using ::nolm::alloc::vec::Vec;

struct Sections {
  Slice<const u8> info, abbrev, aranges, line, line_str, str, str_offsets, addr, ranges, rnglists;
};

// A split-DWARF package: its sections and unit index.
struct Package {
  Sections sections;
  Slice<const u8> cu_index;
};

struct Frame {
  Option<Slice<const u8>> name;
  Option<Slice<const u8>> file;
  Option<u32> line;
  Option<u32> column;
};

using FrameFn = void (*)(void* data, const Frame& frame);

struct AttrSpec {
  u16 name;
  u16 form;
  // The size of the form's values in this unit, -1 when it varies.
  i16 size;
  i64 implicit_const;
};

struct Abbrev {
  u64 code;
  u16 tag;
  bool has_children;
  u32 first_attr;
  u32 attr_count;
  // The size of an entry's attributes when every form has a fixed size in
  // this unit (entries that need no decoding are skipped in one step);
  // -1 otherwise.
  i32 fixed_size;
};

struct Abbrevs {
  Vec<Abbrev> list;  // sorted by code
  Vec<AttrSpec> attrs;
  const Abbrev* find(u64 code) const {
    // Codes are usually 1, 2, 3, ... in order.
    if (code >= 1 && code <= list.len() && list.data()[code - 1].code == code) {
      return list.data() + (code - 1);
    }
    return find_sorted(code);
  }

 private:
  const Abbrev* find_sorted(u64 code) const;
};

struct Range {
  u64 begin;
  u64 end;
};

struct LineRow {
  u64 address;
  u32 file;
  u32 line;
  u32 column;
};

struct LineSequence {
  u64 start;
  u64 end;
  usize first_row;
  usize row_count;
};

struct FileEntry {
  Slice<const u8> name;
  u64 dir;
};

struct Lines {
  u16 version = 0;
  Vec<Slice<const u8>> dirs;
  Vec<FileEntry> files;
  Vec<Option<Vec<u8>>> paths;  // built on first use, one per file
  Vec<LineRow> rows;
  Vec<LineSequence> sequences;  // sorted by start
};

// A subprogram or an inlined call: its entry (for its name) and its ranges
// in the unit's range pool.
struct FuncEntry {
  u64 die;  // offset of the entry in the unit's .debug_info
  u32 first_range;
  u32 range_count;
  u32 depth;  // 0 for the subprogram, 1 + the enclosing call's otherwise
  u32 call_file;
  u32 call_line;
  u32 call_column;
};

struct Function {
  usize entry;        // index of the subprogram in `entries`
  usize entry_count;  // it and its inlined calls
};

struct FuncAddr {
  u64 begin;
  u64 end;
  usize function;
};

struct Functions {
  Vec<FuncEntry> entries;
  Vec<Range> pool;
  Vec<Function> functions;
  Vec<FuncAddr> addrs;  // sorted by begin
};

// Which object a unit's entries are in; references between entries are
// followed inside the same object, and into the supplementary file from
// the main object.
enum class UnitOrigin : u8 { Main, Split, Sup };

struct Unit {
  // Where the unit lives: the sections of the main object, of the package
  // for a split unit, or of the supplementary file.
  Sections secs;
  UnitOrigin origin = UnitOrigin::Main;
  u64 offset = 0;      // of the header in .debug_info
  u64 end = 0;         // one past the unit
  u64 die_offset = 0;  // of the root entry
  u64 abbrev_offset = 0;
  u16 version = 0;
  u8 unit_type = 0;
  u8 addr_size = 8;
  bool dwarf64 = false;
  u64 dwo_id = 0;

  bool root_parsed = false;
  bool broken = false;
  u16 tag = 0;
  Option<Slice<const u8>> name;
  Option<Slice<const u8>> comp_dir;
  Option<u64> stmt_list;
  u64 low_pc = 0;
  u64 str_offsets_base = 0;
  u64 addr_base = 0;
  u64 rnglists_base = 0;
  u64 ranges_base = 0;

  Option<Abbrevs> abbrevs;
  bool lines_parsed = false;
  Option<Lines> lines;
  bool functions_parsed = false;
  Option<Functions> functions;
  // A skeleton's split unit in the package: -1 not looked up yet, -2
  // none, else the index in the context's `split_units`.
  isize split = -1;
};

struct UnitRange {
  u64 begin;
  u64 end;
  usize unit;
};

class Context {
 public:
  // Loads the sections of `object` (and of the optional supplementary
  // object and package). None when the object has no ".debug_info".
  static Option<::nolm::alloc::boxed::Box<Context>> new_(Stash& stash, const elf::Object& object,
                                                         const elf::Object* sup,
                                                         Option<Package> package);
  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Calls `cb` per frame at `addr`; returns the number of frames.
  usize find_frames(u64 addr, FrameFn cb, void* data);

  // Internal state, public for the unit parser in context.cpp.
  Sections sections;
  Sections sup;
  Option<Package> package;
  bool units_loaded = false;
  Vec<Unit> units;
  Vec<Unit> split_units;
  Vec<UnitRange> ranges;
  // The supplementary file's units (partial units holding the entries that
  // several objects share), read on the first reference into it.
  bool sup_units_loaded = false;
  Vec<Unit> sup_units;

  Vec<Unit>& supplementary_units();

 private:
  void load_units();
};

}  // namespace nolm::std::backtrace_engine::symbolize::dwarf
