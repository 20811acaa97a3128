/*
 * Finds the functions and source lines that an address belongs to, from the DWARF sections of an
 * object. `Context::new_` picks out the sections, and the first `find_frames` call lists the units
 * and the address ranges leading to them. Candidate units are then parsed on demand through a
 * `UnitReader`: abbreviations, then the root entry with the bases that indexed lookups need, then
 * the line table and the function tree. Results, and the fact of a failure, are kept in the `Unit`
 * for later lookups. Names come last, by following references between entries; split units are
 * loaded from the package.
 */
#include "backtrace/src/symbolize/dwarf/context.h"

#include <utility>

#include "backtrace/src/symbolize/dwarf/attr.h"
#include "backtrace/src/symbolize/reader.h"
#include "core/src/slice/sort/sort.h"

namespace nolm::std::backtrace_engine::symbolize::dwarf {

using reader::Reader;
using namespace attr;

namespace {

// Attributes.
enum : u16 {
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_column = 0x57,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e,
  DW_AT_str_offsets_base = 0x72,
  DW_AT_addr_base = 0x73,
  DW_AT_rnglists_base = 0x74,
  DW_AT_dwo_name = 0x76,
  DW_AT_MIPS_linkage_name = 0x2007,
  DW_AT_GNU_dwo_id = 0x2131,
  DW_AT_GNU_ranges_base = 0x2132,
  DW_AT_GNU_addr_base = 0x2133,
};

// Tags.
enum : u16 {
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_partial_unit = 0x3c,
  DW_TAG_skeleton_unit = 0x4a,
};

// Unit types.
enum : u8 {
  DW_UT_compile = 1,
  DW_UT_type = 2,
  DW_UT_partial = 3,
  DW_UT_skeleton = 4,
  DW_UT_split_compile = 5,
  DW_UT_split_type = 6,
};

// Limits that keep malformed data from running away.
constexpr usize MAX_DEPTH = 256;    // entry nesting
// Also ends a chain of references that loops back on itself.
constexpr usize MAX_REF_HOPS = 16;  // DW_AT_abstract_origin / DW_AT_specification hops
// Counts every step through a list, so entries that change the base or are empty use it up too.
constexpr usize MAX_RANGES_PER_LIST = 1 << 16;
constexpr usize MAX_ATTRS = 1 << 12;  // per abbreviation

// The end is exclusive: 0x10 to 0x20 holds 0x10 and 0x1f but not 0x20, so adjacent ranges do not
// both claim an address.
bool contains(const Range& r, u64 addr) {
  return r.begin <= addr && addr < r.end;
}

// Reads one table up to the zero code that ends it. The attribute specs of all its abbreviations
// share one flat vector, and each abbreviation keeps the index of its first spec and a count. A
// truncated table gives none, not a partial result.
Option<Abbrevs> parse_abbrevs(Slice<const u8> section, u64 offset) {
  if (offset >= section.size()) return None;
  Reader r(section);
  r.seek(static_cast<usize>(offset));
  Abbrevs out;
  bool sorted = true;
  u64 last = 0;
  while (true) {
    u64 code = r.uleb();
    if (r.failed()) return None;
    if (code == 0) break;
    u64 tag = r.uleb();
    u8 children = r.u8_();
    // The fixed size stays at -1, as do the sizes of the specs, until `compute_fixed_sizes` runs:
    // they depend on the unit's address size and offset width, which the table does not hold.
    Abbrev a{code, static_cast<u16>(tag), children != 0, static_cast<u32>(out.attrs.len()), 0, -1};
    while (true) {
      u64 name = r.uleb();
      u64 form = r.uleb();
      if (r.failed()) return None;
      if (name == 0 && form == 0) break;
      i64 implicit = 0;
      // This form keeps its value here in the table and takes no bytes in the entry. Leaving it
      // unread would shift every pair after it.
      if (form == DW_FORM_implicit_const) implicit = r.sleb();
      if (a.attr_count >= MAX_ATTRS) return None;
      out.attrs.push(AttrSpec{static_cast<u16>(name), static_cast<u16>(form), -1, implicit});
      a.attr_count += 1;
    }
    // Codes 1, 2, 4 leave the flag set, while 1, 3, 2 or a repeated code clears it. `find_sorted`
    // searches by halves and needs the ascending order, so the sort below runs just for tables
    // that lack it.
    if (code <= last) sorted = false;
    last = code;
    out.list.push(a);
  }
  if (!sorted) {
    core::slice::sort::sort_unstable_by_key(out.list, [](const Abbrev& a) { return a.code; });
  }
  return out;
}

// Lets the function walk step over a whole entry with one skip. With 8-byte addresses and 32-bit
// offsets, the forms data1, strp and addr add up to 1 + 4 + 8 = 13. A single form of varying size,
// such as an inline string, makes the total -1, and the entry must then be skipped attribute by
// attribute.
void compute_fixed_sizes(Abbrevs& abbrevs, const Unit& unit) {
  for (AttrSpec& spec : abbrevs.attrs) spec.size = static_cast<i16>(form_size(spec.form, unit));
  for (Abbrev& a : abbrevs.list) {
    i32 total = 0;
    for (u32 i = 0; i < a.attr_count && total >= 0; ++i) {
      const int size = abbrevs.attrs[a.first_attr + i].size;
      total = size < 0 ? -1 : total + size;
    }
    a.fixed_size = total;
  }
}

}  // namespace

// Narrows down to the first code not below `code`, then checks for equality, so a code that falls
// in a gap gives null. The list must be in ascending order, which `parse_abbrevs` sees to.
const Abbrev* Abbrevs::find_sorted(u64 code) const {
  usize lo = 0;
  usize hi = list.len();
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (list[mid].code < code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < list.len() && list[lo].code == code) return &list[lo];
  return nullptr;
}

namespace {

// The reader of one unit's entries, with the context for its references.
struct UnitReader {
  Context& ctx;
  // Parsed tables are stored in the unit, not here, so a reader can be made anew for each use
  // without losing work.
  Unit& unit;

  // Parses the table on first use. A failure marks the unit as broken, so later calls return at
  // once instead of parsing the same bad bytes again.
  bool ensure_abbrevs() {
    if (unit.abbrevs.is_none()) {
      if (unit.broken) return false;
      unit.abbrevs = parse_abbrevs(unit.secs.abbrev, unit.abbrev_offset);
      if (unit.abbrevs.is_none()) {
        unit.broken = true;
        return false;
      }
      compute_fixed_sizes(*unit.abbrevs, unit);
    }
    return true;
  }

  // Turns a value of any string class into its text. Other classes, and offsets that cannot be
  // read, give none. The index class needs `str_offsets_base`, so it depends on the first pass of
  // `parse_root`.
  Option<Slice<const u8>> string(const Attr& a) {
    Slice<const u8> out;
    switch (a.kind) {
      case Attr::String:
        return a.s;
      case Attr::StrOffset:
        if (reader::cstr_at(unit.secs.str, a.u, &out)) return out;
        return None;
      case Attr::LineStr:
        if (reader::cstr_at(unit.secs.line_str, a.u, &out)) return out;
        return None;
      case Attr::SupStr:
        if (reader::cstr_at(ctx.sup.str, a.u, &out)) return out;
        return None;
      case Attr::StrIndex: {
        const u64 size = unit.dwarf64 ? 8 : 4;
        // DWARF 4 split units have no base attribute: their table starts
        // at the beginning of the section.
        Reader r(unit.secs.str_offsets);
        // Keeps the product below from wrapping: 2^40 entries of 8 bytes come to 2^43. An index
        // that is merely past the table is caught by the failed read.
        if (a.u > (u64{1} << 40)) return None;
        r.seek(static_cast<usize>(unit.str_offsets_base));
        // With base 8 and 4-byte offsets, index 3 is read at 8 + 3 * 4 = 20. The value found there
        // is an offset into the string section.
        r.skip(a.u * size);
        u64 off = r.offset(unit.dwarf64);
        if (r.failed()) return None;
        if (reader::cstr_at(unit.secs.str, off, &out)) return out;
        return None;
      }
      default:
        return None;
    }
  }

  // Accepts a direct address or an index into the unit's address table. Any other class gives
  // none, and `ranges_of` relies on that when an entry has no high address.
  Option<u64> address(const Attr& a) {
    if (a.kind == Attr::Address) return a.u;
    if (a.kind == Attr::AddrIndex) {
      if (a.u > (u64{1} << 40)) return None;
      Reader r(unit.secs.addr);
      r.seek(static_cast<usize>(unit.addr_base));
      // With base 8 and 8-byte addresses, index 2 is read at 8 + 2 * 8 = 24.
      r.skip(a.u * unit.addr_size);
      u64 v = r.sized(unit.addr_size);
      if (r.failed()) return None;
      return v;
    }
    return None;
  }

  // Appends the ranges of an entry to `out`.
  void ranges_of(Option<u64> low, const Attr& high, const Attr& ranges, Vec<Range>& out) {
    // A range list takes precedence over the low and high pair. Before version 5 a section offset
    // could be stored as a plain constant, so that class counts as a list there too.
    if (ranges.kind == Attr::SecOffset || ranges.kind == Attr::RngListIndex ||
        ((ranges.kind == Attr::Const) && unit.version < 5)) {
      range_list(ranges, out);
      return;
    }
    if (low.is_none()) return;
    u64 end = 0;
    // A constant is a length and not an address: low 0x1000 with high 0x20 ends at 0x1020. An
    // address-class value is the end itself.
    if (high.kind == Attr::Const || high.kind == Attr::SConst) {
      end = *low + high.u;
    } else {
      Option<u64> h = address(high);
      if (h.is_none()) return;
      end = *h;
    }
    // Empty ranges and ends that wrap below the start are dropped. `read_functions` takes an empty
    // result to mean that the entry has no code.
    if (end > *low) out.push(Range{*low, end});
  }

  // Appends the ranges of one list to `out`. If the list turns out to be malformed part way, the
  // ranges already appended stay.
  void range_list(const Attr& attr, Vec<Range>& out) {
    if (unit.version < 5) {
      // .debug_ranges: (begin, end) pairs, (0, 0) ends, (~0, base) rebases.
      u64 offset = attr.u + unit.ranges_base;
      Reader r(unit.secs.ranges);
      r.seek(
          static_cast<usize>(offset < unit.secs.ranges.size() ? offset : unit.secs.ranges.size()));
      if (offset >= unit.secs.ranges.size()) return;
      // A begin value with all bits of the unit's address size set marks a change of base, so the
      // marker differs between 4-byte and 8-byte units.
      const u64 max = unit.addr_size == 4 ? 0xffffffffu : ~u64{0};
      u64 base = unit.low_pc;
      for (usize i = 0; i < MAX_RANGES_PER_LIST; ++i) {
        u64 b = r.sized(unit.addr_size);
        u64 e = r.sized(unit.addr_size);
        if (r.failed() || (b == 0 && e == 0)) return;
        if (b == max) {
          // Later pairs count from the new base: after a base of 0x4000, the pair (0x10, 0x20)
          // gives 0x4010 to 0x4020.
          base = e;
          continue;
        }
        if (e > b) out.push(Range{base + b, base + e});
      }
      return;
    }
    u64 offset = attr.u;
    if (attr.kind == Attr::RngListIndex) {
      const u64 size = unit.dwarf64 ? 8 : 4;
      if (attr.u > (u64{1} << 40)) return;
      Reader idx(unit.secs.rnglists);
      // The index selects a slot in the offset table at the base, and the slot's value is again
      // relative to that base. With base 12 and 4-byte slots, index 2 is read at 20; if it holds
      // 40, the list starts at 52.
      idx.seek(static_cast<usize>(unit.rnglists_base));
      idx.skip(attr.u * size);
      u64 rel = idx.offset(unit.dwarf64);
      if (idx.failed()) return;
      offset = unit.rnglists_base + rel;
    }
    if (offset >= unit.secs.rnglists.size()) return;
    Reader r(unit.secs.rnglists);
    r.seek(static_cast<usize>(offset));
    // Offset pairs count from the unit's low address until an entry sets another base.
    u64 base = unit.low_pc;
    for (usize i = 0; i < MAX_RANGES_PER_LIST; ++i) {
      u8 kind = r.u8_();
      if (r.failed()) return;
      u64 b = 0;
      u64 e = 0;
      switch (kind) {
        case 0:  // end of list
          return;
        case 1: {  // base_addressx
          // Goes through the address table, so `addr_base` must be known by now. An index that
          // cannot be resolved ends the list, since the offset pairs after it would have no valid
          // base.
          Option<u64> a = address(Attr{Attr::AddrIndex, r.uleb(), {}});
          if (a.is_none()) return;
          base = *a;
          continue;
        }
        case 2: {  // startx_endx
          Option<u64> x = address(Attr{Attr::AddrIndex, r.uleb(), {}});
          Option<u64> y = address(Attr{Attr::AddrIndex, r.uleb(), {}});
          if (x.is_none() || y.is_none()) return;
          b = *x;
          e = *y;
          break;
        }
        case 3: {  // startx_length
          Option<u64> x = address(Attr{Attr::AddrIndex, r.uleb(), {}});
          u64 len = r.uleb();
          if (x.is_none()) return;
          b = *x;
          e = *x + len;
          break;
        }
        case 4: {  // offset_pair
          u64 x = r.uleb();
          u64 y = r.uleb();
          // With base 0x1000, the pair (0x10, 0x30) gives 0x1010 to 0x1030.
          b = base + x;
          e = base + y;
          break;
        }
        case 5:  // base_address
          base = r.sized(unit.addr_size);
          continue;
        case 6:  // start_end
          b = r.sized(unit.addr_size);
          e = r.sized(unit.addr_size);
          break;
        case 7: {  // start_length
          b = r.sized(unit.addr_size);
          e = b + r.uleb();
          break;
        }
        default:
          return;
      }
      // Catches operands cut short in the switch. The cases that `continue` skip this test, and
      // the read of the next kind byte catches them.
      if (r.failed()) return;
      if (e > b) out.push(Range{b, e});
    }
  }

  // The unit's root entry: names, bases, line table offset.
  bool parse_root() {
    // The flag is set before the work, so the root is parsed at most once and a repeated call
    // reports the remembered outcome.
    if (unit.root_parsed) return !unit.broken;
    unit.root_parsed = true;
    if (!ensure_abbrevs()) return false;
    Reader r(unit.secs.info);
    r.seek(static_cast<usize>(unit.die_offset));
    u64 code = r.uleb();
    const Abbrev* ab = unit.abbrevs->find(code);
    if (r.failed() || ab == nullptr) {
      unit.broken = true;
      return false;
    }
    unit.tag = ab->tag;
    // Bases first: the other attributes may need them, and they may come
    // after those in the entry.
    usize start = r.pos();
    // For example, a name stored as a string index may precede the attribute that gives the
    // string-offset base. The first pass stores the bases, so the second can resolve the name
    // wherever it stands.
    for (int pass = 0; pass < 2; ++pass) {
      r.seek(start);
      for (u32 i = 0; i < ab->attr_count; ++i) {
        const AttrSpec& spec = unit.abbrevs->attrs[ab->first_attr + i];
        Attr a = read_attr(r, spec.form, unit, spec.implicit_const);
        if (r.failed()) {
          unit.broken = true;
          return false;
        }
        if (pass == 0) {
          switch (spec.name) {
            case DW_AT_str_offsets_base:
              unit.str_offsets_base = a.u;
              break;
            case DW_AT_addr_base:
            case DW_AT_GNU_addr_base:
              unit.addr_base = a.u;
              break;
            case DW_AT_rnglists_base:
              unit.rnglists_base = a.u;
              break;
            case DW_AT_GNU_ranges_base:
              unit.ranges_base = a.u;
              break;
            case DW_AT_GNU_dwo_id:
              unit.dwo_id = a.u;
              break;
            default:
              break;
          }
          continue;
        }
        switch (spec.name) {
          case DW_AT_name:
            unit.name = string(a);
            break;
          case DW_AT_comp_dir:
            unit.comp_dir = string(a);
            break;
          case DW_AT_stmt_list:
            // Older producers store this section offset as a plain 4-byte or 8-byte constant, so
            // both classes are accepted.
            if (a.kind == Attr::SecOffset || a.kind == Attr::Const) unit.stmt_list = a.u;
            break;
          case DW_AT_low_pc: {
            Option<u64> low = address(a);
            // Also serves as the starting base of the unit's range lists. It keeps its earlier
            // value when the address cannot be resolved; for a split unit that is the skeleton's
            // low address.
            if (low.is_some()) unit.low_pc = *low;
            break;
          }
          default:
            break;
        }
      }
    }
    return true;
  }

  // The unit's own address ranges.
  void unit_ranges(Vec<Range>& out) {
    // Must come first: the bases it stores are needed to resolve indexed addresses and range lists
    // below.
    if (!parse_root()) return;
    Reader r(unit.secs.info);
    r.seek(static_cast<usize>(unit.die_offset));
    const Abbrev* ab = unit.abbrevs->find(r.uleb());
    if (ab == nullptr) return;
    Option<u64> low;
    Attr high;
    Attr ranges;
    for (u32 i = 0; i < ab->attr_count; ++i) {
      const AttrSpec& spec = unit.abbrevs->attrs[ab->first_attr + i];
      Attr a = read_attr(r, spec.form, unit, spec.implicit_const);
      if (r.failed()) return;
      // The three values are gathered first and combined after the loop, because the attributes
      // may come in any order and the high address may be relative to the low one.
      if (spec.name == DW_AT_low_pc) low = address(a);
      if (spec.name == DW_AT_high_pc) high = a;
      if (spec.name == DW_AT_ranges) ranges = a;
    }
    ranges_of(low, high, ranges, out);
  }

  // The file name of entry `index` of the line table, as a full path.
  Option<Slice<const u8>> file_path(u64 index) {
    if (unit.lines.is_none()) return None;
    Lines& lines = *unit.lines;
    // Up to version 4, files are numbered from 1 and 0 means no file, so index 1 is `files[0]`.
    // Version 5 counts from 0 and uses the index as it is.
    if (lines.version < 5) {
      if (index == 0) return None;
      index -= 1;
    }
    if (index >= lines.files.len()) return None;
    // A path is built when first asked for and kept next to its file entry. The returned slice
    // points into that stored path, so the stored vector must not be changed afterwards.
    if (lines.paths[index].is_none()) {
      const FileEntry& f = lines.files[index];
      Vec<u8> path;
      auto append = [&](Slice<const u8> part) {
        if (!path.is_empty() && path[path.len() - 1] != '/') path.push('/');
        path.extend_from_slice(part);
      };
      // The parts are joined from the left until one is absolute: "/src", "lib" and "a.c" give
      // "/src/lib/a.c", while a directory "/usr/include" leaves the compilation directory out, and
      // an absolute file name stands alone.
      const bool absolute = !f.name.is_empty() && f.name[0] == '/';
      if (!absolute) {
        Option<Slice<const u8>> subdir;
        if (lines.version >= 5) {
          // In version 5, directory 0 is an ordinary table entry. Before that, 0 means the
          // compilation directory itself and the table counts from 1, hence the separate branch
          // below.
          if (f.dir < lines.dirs.len()) subdir = lines.dirs[f.dir];
        } else if (f.dir != 0 && f.dir <= lines.dirs.len()) {
          subdir = lines.dirs[f.dir - 1];
        }
        const bool subdir_absolute = subdir.is_some() && !subdir->is_empty() && (*subdir)[0] == '/';
        if (!subdir_absolute && unit.comp_dir.is_some()) append(*unit.comp_dir);
        if (subdir.is_some()) append(*subdir);
      }
      append(f.name);
      lines.paths[index] = ::std::move(path);
    }
    return lines.paths[index]->as_slice();
  }

  bool parse_lines() {
    // Set before parsing, so a unit with a missing or malformed line table is tried once and then
    // answers false straight away.
    if (unit.lines_parsed) return unit.lines.is_some();
    unit.lines_parsed = true;
    // The root entry supplies the offset of the line program, and it also fills in the
    // abbreviation sizes before `read_line_program` changes the unit's offset width for a while.
    if (!parse_root() || unit.stmt_list.is_none()) return false;
    Option<Lines> parsed = read_line_program(*unit.stmt_list);
    if (parsed.is_none()) return false;
    unit.lines = ::std::move(parsed);
    return true;
  }

  // An entry of a DWARF 5 directory or file table.
  bool read_entry_table(Reader& r, Slice<const u8> formats, u8 format_count, FileEntry* out) {
    // The list of type and form pairs is read again from its start for each entry of the table.
    Reader f(formats);
    FileEntry e{{}, 0};
    for (u8 i = 0; i < format_count; ++i) {
      u64 type = f.uleb();
      u64 form = f.uleb();
      if (form > 0xffff) return false;
      // Values of types not used here are still read, since the next value starts where this one
      // ends.
      Attr a = read_attr(r, static_cast<u16>(form), unit, 0);
      if (r.failed() || f.failed()) return false;
      if (type == 1 /* DW_LNCT_path */) {
        Option<Slice<const u8>> s = string(a);
        if (s.is_some()) e.name = *s;
      } else if (type == 2 /* DW_LNCT_directory_index */) {
        e.dir = a.u;
      }
    }
    *out = e;
    return true;
  }

  // Decodes the header, then runs the program and gathers its rows into sequences. A malformed
  // header gives none. An error inside the program just stops it, and the sequences finished
  // before that point are kept.
  Option<Lines> read_line_program(u64 offset) {
    Slice<const u8> sec = unit.secs.line;
    if (offset >= sec.size()) return None;
    Reader r(sec);
    r.seek(static_cast<usize>(offset));
    bool dwarf64 = false;
    u64 length = r.initial_length(&dwarf64);
    if (r.failed() || length > r.remaining()) return None;
    // The reader sees this one program, so a bad length inside it cannot run into the next one.
    // Its positions count from the version field.
    Reader p(r.bytes(length));
    Lines lines;
    lines.version = p.u16_();
    if (lines.version < 2 || lines.version > 5) return None;
    if (lines.version >= 5) {
      p.u8_();  // address size
      p.u8_();  // segment selector size
    }
    u64 header_length = p.offset(dwarf64);
    if (p.failed() || header_length > p.remaining()) return None;
    // Taken from the stated header length, so the program is found even if the header holds fields
    // that are not read here.
    const usize program_start = p.pos() + static_cast<usize>(header_length);
    const u8 min_inst = p.u8_();
    if (lines.version >= 4) p.u8_();  // maximum operations per instruction
    const bool default_is_stmt = p.u8_() != 0;
    (void)default_is_stmt;
    const i8 line_base = static_cast<i8>(p.u8_());
    const u8 line_range = p.u8_();
    const u8 opcode_base = p.u8_();
    // The line range is a divisor in the program below, and an opcode base of 0 would make the
    // operand count table's size negative.
    if (p.failed() || line_range == 0 || opcode_base == 0) return None;
    // One operand count for each standard opcode, from 1 to `opcode_base` - 1, so opcode `op` has
    // its count at index `op - 1`.
    Slice<const u8> opcode_lengths = p.bytes(opcode_base - 1);

    // The unit's DWARF form matters for the DWARF 5 tables' offsets.
    const bool unit64 = unit.dwarf64;
    // `read_attr` takes the width of offsets from the unit, but a line program has its own, set by
    // its initial length. From here to the restoring line below, errors must clear `ok` and not
    // return, or the unit would keep the wrong width.
    unit.dwarf64 = dwarf64;
    bool ok = true;
    if (lines.version >= 5) {
      // Table 0 holds the directories and table 1 the files, both in the same layout.
      for (int table = 0; table < 2 && ok; ++table) {
        u8 format_count = p.u8_();
        usize formats_start = p.pos();
        for (u8 i = 0; i < format_count; ++i) {
          p.uleb();
          p.uleb();
        }
        if (p.failed()) {
          ok = false;
          break;
        }
        // The bytes of the pairs just stepped over, for `read_entry_table` to go through again for
        // each entry.
        Slice<const u8> formats = p.data().slice_unchecked(formats_start, p.pos());
        u64 count = p.uleb();
        // An entry normally takes at least one byte, so a count above the bytes left is malformed.
        // The test also bounds the loop when the format list is empty and entries take no bytes.
        if (count > p.remaining()) {
          ok = false;
          break;
        }
        for (u64 i = 0; i < count; ++i) {
          FileEntry e;
          if (!read_entry_table(p, formats, format_count, &e)) {
            ok = false;
            break;
          }
          if (table == 0) {
            lines.dirs.push(e.name);
          } else {
            lines.files.push(e);
          }
        }
      }
    } else {
      while (true) {
        Slice<const u8> dir = p.cstr();
        if (p.failed()) {
          ok = false;
          break;
        }
        // An empty string ends the directory table, and the file table below ends the same way.
        if (dir.is_empty()) break;
        lines.dirs.push(dir);
      }
      while (ok) {
        Slice<const u8> name = p.cstr();
        if (p.failed()) {
          ok = false;
          break;
        }
        if (name.is_empty()) break;
        u64 dir = p.uleb();
        p.uleb();  // modification time
        p.uleb();  // length
        lines.files.push(FileEntry{name, dir});
      }
    }
    // Reached on success and on failure alike, since the loops above leave through `break`.
    unit.dwarf64 = unit64;
    if (!ok || p.failed()) return None;

    p.seek(program_start);
    // The state machine.
    u64 address = 0;
    u32 file = 1;
    u32 line = 1;
    u32 column = 0;
    bool in_sequence = false;
    LineSequence seq{0, 0, 0, 0};
    // Adds the current registers as a row, opening a sequence if none is open. The end of a
    // sequence adds no row: it supplies the exclusive end address that bounds the last row.
    auto emit = [&](bool end_sequence) {
      if (!in_sequence) {
        in_sequence = true;
        seq = LineSequence{address, address, lines.rows.len(), 0};
      }
      if (end_sequence) {
        seq.end = address;
        seq.row_count = lines.rows.len() - seq.first_row;
        // Sequences without rows or without extent are not recorded. Their rows stay in the
        // vector, but no sequence refers to them.
        if (seq.row_count > 0 && seq.end > seq.start) lines.sequences.push(seq);
        in_sequence = false;
        return;
      }
      // A row at the address of the previous one replaces it: the last
      // row for an address is the one that describes it.
      if (lines.rows.len() > seq.first_row) {
        // Looked at just within the current sequence, so a row of the sequence before it is not
        // replaced.
        LineRow& last = lines.rows[lines.rows.len() - 1];
        if (last.address == address) {
          last = LineRow{address, file, line, column};
          return;
        }
        if (address < last.address) {
          // Rows must not go backwards inside a sequence; such a sequence
          // is dropped.
          lines.rows.truncate(seq.first_row);
          // What goes is the rows gathered so far. The sequence itself continues from the lower
          // address, so its rows stay in ascending order for the search in `find_row`.
          seq.start = address;
        }
      }
      lines.rows.push(LineRow{address, file, line, column});
    };
    while (!p.at_end()) {
      u8 op = p.u8_();
      if (op >= opcode_base) {
        // One byte moves both address and line. With opcode base 13, line base -5 and line range
        // 14, opcode 75 gives 62: the address advances by 62 / 14 = 4 instruction units, the line
        // by 62 % 14 - 5 = 1.
        u8 adjusted = static_cast<u8>(op - opcode_base);
        address += static_cast<u64>(adjusted / line_range) * min_inst;
        line = static_cast<u32>(static_cast<i64>(line) + line_base + adjusted % line_range);
        emit(false);
      } else if (op == 0) {
        u64 len = p.uleb();
        if (len == 0 || len > p.remaining()) break;
        // The whole operand is taken from the main reader first, so opcodes that are unknown or
        // partly read still leave it at the next instruction.
        Reader ext(p.bytes(len));
        u8 sub = ext.u8_();
        switch (sub) {
          case 1:  // end_sequence
            emit(true);
            address = 0;
            file = 1;
            line = 1;
            column = 0;
            break;
          case 2:  // set_address
            // The length includes the opcode byte, so a length of 9 means an 8-byte address.
            address = ext.sized(static_cast<u8>(len - 1));
            break;
          case 3: {  // define_file
            Slice<const u8> name = ext.cstr();
            u64 dir = ext.uleb();
            // Files may still be added while the program runs, which is why `paths` is sized after
            // the loop.
            if (!ext.failed()) lines.files.push(FileEntry{name, dir});
            break;
          }
          default:  // set_discriminator and the rest
            break;
        }
      } else {
        switch (op) {
          case 1:  // copy
            emit(false);
            break;
          case 2:  // advance_pc
            address += p.uleb() * min_inst;
            break;
          case 3:  // advance_line
            line = static_cast<u32>(static_cast<i64>(line) + p.sleb());
            break;
          case 4:  // set_file
            file = static_cast<u32>(p.uleb());
            break;
          case 5:  // set_column
            column = static_cast<u32>(p.uleb());
            break;
          case 8:  // const_add_pc
            // The address step of special opcode 255, without its line step or row: with opcode
            // base 13 and line range 14, (255 - 13) / 14 = 17 units.
            address += static_cast<u64>((255 - opcode_base) / line_range) * min_inst;
            break;
          case 9:  // fixed_advance_pc
            // This operand is a plain byte count and is not multiplied by the minimum instruction
            // length.
            address += p.u16_();
            break;
          case 6:   // negate_stmt
          case 7:   // set_basic_block
          case 10:  // set_prologue_end
          case 11:  // set_epilogue_begin
            break;
          default:  // set_isa and unknown opcodes: skip their operands
            // The header states how many operands each of these has, which lets the program pass
            // opcodes it does not know.
            for (u8 i = 0; i < opcode_lengths[op - 1]; ++i) p.uleb();
            break;
        }
      }
      if (p.failed()) break;
    }
    // The program may emit sequences in any address order, while `find_row` searches them by
    // start.
    core::slice::sort::sort_unstable_by_key(lines.sequences,
                                            [](const LineSequence& s) { return s.start; });
    // One empty slot for each file, because `file_path` uses the same index for both vectors.
    lines.paths.reserve(lines.files.len());
    for (usize i = 0; i < lines.files.len(); ++i) lines.paths.push(None);
    return lines;
  }

  // The row for `addr`, if a sequence covers it.
  const LineRow* find_row(u64 addr) {
    // Looks in two steps: the sequence first, then the last row in it at or below `addr`. A row
    // covers the addresses from its own up to the next row's, or up to the end of the sequence.
    if (!parse_lines()) return nullptr;
    const Lines& lines = *unit.lines;
    // The last sequence starting at or below `addr`.
    usize lo = 0;
    usize hi = lines.sequences.len();
    while (lo < hi) {
      usize mid = lo + (hi - lo) / 2;
      if (lines.sequences[mid].start <= addr) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // Sequences may overlap (a few are nested); look back a little.
    for (usize k = lo; k > 0 && lo - k < 8; --k) {
      const LineSequence& s = lines.sequences[k - 1];
      // The start is known to be at or below `addr`, so just the end needs a test. Going backwards
      // tries the sequence with the nearest start first.
      if (addr >= s.end) continue;
      usize a = s.first_row;
      usize b = s.first_row + s.row_count;
      while (a < b) {
        usize mid = a + (b - a) / 2;
        if (lines.rows[mid].address <= addr) {
          a = mid + 1;
        } else {
          b = mid;
        }
      }
      if (a == s.first_row) continue;
      // The search stops at the first row above `addr`, so the row wanted is the one before it:
      // with rows at 0x10 and 0x18, address 0x14 belongs to the row at 0x10.
      return &lines.rows[a - 1];
    }
    return nullptr;
  }

  // The function tree: every subprogram with code, and its inlined calls.
  bool parse_functions() {
    // A walk that failed leaves `functions` empty and is not repeated.
    if (unit.functions_parsed) return unit.functions.is_some();
    return read_functions();
  }

  // Walks every entry of the unit, so it is the largest part of a first
  // lookup: optimised as hot code.
  [[gnu::hot]] bool read_functions() {
    unit.functions_parsed = true;
    if (!parse_root()) return false;
    Functions fns;
    struct Open {
      usize entries_start;  // in `pending`
      u32 depth;            // inline depth of the entries below
      bool in_function;
      usize level;  // entry depth at which the function opened
    };
    struct Level {
      bool function;  // this level's parent opened a function
      bool in_function;
      u32 depth;
    };
    // Lets a function's entries end up side by side even when functions nest. With A, its inlined
    // call i, a nested B and its inlined call c, this holds A, i, B, c. Closing B moves out B and
    // c and leaves A and i, ready for whatever else A contains.
    Vec<FuncEntry> pending;  // the entries of the functions still open
    Vec<usize> open_starts;  // start in `pending` of each open function
    Vec<Level> levels;
    // Reserved first: a push into the empty vector would call the cold
    // growth path unconditionally, and the compiler would then take the
    // whole walk below for cold code (compiled for size, out of line).
    levels.reserve(64);
    // The bottom level stands for the unit itself and stays for the whole walk, so looking up the
    // parent level is valid at every entry.
    levels.push(Level{false, false, 0});

    Reader r(unit.secs.info);
    r.seek(static_cast<usize>(unit.die_offset));
    const usize end =
        unit.end < unit.secs.info.size() ? static_cast<usize>(unit.end) : unit.secs.info.size();
    Vec<Range> ranges;
    auto close_function = [&]() {
      usize start = open_starts[open_starts.len() - 1];
      open_starts.pop();
      // The entries about to be moved go to the end of `fns.entries`, so the current length is the
      // index of the function's first one.
      Function fn{fns.entries.len(), pending.len() - start};
      for (usize i = start; i < pending.len(); ++i) fns.entries.push(pending[i]);
      pending.truncate(start);
      // The first entry moved is the subprogram itself. Just its ranges go into the address index;
      // inlined calls are found later by going through the function's entries.
      const FuncEntry& sub = fns.entries[fn.entry];
      for (u32 i = 0; i < sub.range_count; ++i) {
        const Range& range = fns.pool[sub.first_range + i];
        // The index that `fn` is about to get, so this must come before the push below.
        fns.addrs.push(FuncAddr{range.begin, range.end, fns.functions.len()});
      }
      fns.functions.push(fn);
    };
    while (r.pos() < end && !r.failed()) {
      // Taken before the code is read, since `name_of` starts again from this position in the
      // section.
      const u64 die = r.pos();
      u64 code = r.uleb();
      if (r.failed()) break;
      if (code == 0) {
        // A null entry closes a list of children. With just the bottom level left there is no list
        // to close, so the unit's entries are over.
        if (levels.len() <= 1) break;
        Level closed = levels[levels.len() - 1];
        levels.pop();
        if (closed.function) close_function();
        continue;
      }
      const Abbrev* ab = unit.abbrevs->find(code);
      if (ab == nullptr) break;
      Option<u64> low;
      Attr high;
      Attr rng;
      u32 call_file = 0;
      u32 call_line = 0;
      u32 call_column = 0;
      const bool interesting = ab->tag == DW_TAG_subprogram || ab->tag == DW_TAG_inlined_subroutine;
      const AttrSpec* specs = unit.abbrevs->attrs.data() + ab->first_attr;
      if (!interesting) {
        // Types, variables and the like: nothing to read.
        if (ab->fixed_size >= 0) {
          // Most of the speed comes from here: entries made up of forms of fixed size are passed
          // in one step without looking at their attributes.
          r.skip(static_cast<u64>(ab->fixed_size));
        } else {
          for (u32 i = 0; i < ab->attr_count && !r.failed(); ++i) skip_attr(r, specs[i], unit);
        }
        if (r.failed()) break;
        if (ab->has_children) {
          if (levels.len() >= MAX_DEPTH) break;
          const Level& parent = levels[levels.len() - 1];
          // Lexical blocks and similar entries pass on the function state and depth, so an inlined
          // call inside a block still counts as part of its function.
          levels.push(Level{false, parent.in_function, parent.depth});
        }
        continue;
      }
      for (u32 i = 0; i < ab->attr_count; ++i) {
        const AttrSpec& spec = specs[i];
        switch (spec.name) {
          case DW_AT_low_pc:
            low = address(read_attr(r, spec.form, unit, spec.implicit_const));
            break;
          case DW_AT_high_pc:
            high = read_attr(r, spec.form, unit, spec.implicit_const);
            break;
          case DW_AT_ranges:
            rng = read_attr(r, spec.form, unit, spec.implicit_const);
            break;
          case DW_AT_call_file:
            call_file = static_cast<u32>(read_attr(r, spec.form, unit, spec.implicit_const).u);
            break;
          case DW_AT_call_line:
            call_line = static_cast<u32>(read_attr(r, spec.form, unit, spec.implicit_const).u);
            break;
          case DW_AT_call_column:
            call_column = static_cast<u32>(read_attr(r, spec.form, unit, spec.implicit_const).u);
            break;
          default:
            // Every attribute must be read or skipped, or the next one would be decoded from the
            // wrong bytes.
            skip_attr(r, spec, unit);
            break;
        }
      }
      if (r.failed()) break;
      const Level& parent = levels[levels.len() - 1];
      bool opened = false;
      bool in_function = parent.in_function;
      u32 depth = parent.depth;
      if (interesting) {
        ranges.clear();
        ranges_of(low, high, rng, ranges);
        const bool has_code = !ranges.is_empty();
        if (ab->tag == DW_TAG_subprogram) {
          if (has_code) {
            // Marks where this function's entries begin. Its own entry is pushed below, at this
            // index, and so becomes the first.
            open_starts.push(pending.len());
            opened = true;
            in_function = true;
            depth = 0;
          } else {
            // Declarations and abstract instances have no code. Inlined calls below one must not
            // be added to an enclosing function, so the state is cleared for its children.
            in_function = false;
          }
        } else if (!parent.in_function || !has_code) {
          // An inlined call outside any function, or without code, adds
          // no frame.
        } else {
          // The subprogram has depth 0, a call inlined into it 1, and a call inlined into that 2.
          // `find_frames` builds its chain from these numbers.
          depth = parent.depth + 1;
        }
        if (has_code && (opened || (in_function && ab->tag == DW_TAG_inlined_subroutine))) {
          FuncEntry e{die,
                      static_cast<u32>(fns.pool.len()),
                      static_cast<u32>(ranges.len()),
                      depth,
                      call_file,
                      call_line,
                      call_column};
          for (const Range& range : ranges) fns.pool.push(range);
          pending.push(e);
        }
      }
      if (ab->has_children) {
        if (levels.len() >= MAX_DEPTH) break;
        // Records whether this entry opened a function, so the null entry that ends its children
        // closes the right one.
        levels.push(Level{opened, in_function, depth});
      } else if (opened) {
        // Without children there is no null entry to close the function later.
        close_function();
      }
    }
    while (!open_starts.is_empty()) close_function();
    // `find_frames` searches this index by start address.
    core::slice::sort::sort_unstable_by_key(fns.addrs, [](const FuncAddr& a) { return a.begin; });
    unit.functions = ::std::move(fns);
    return true;
  }

  // The name of the entry at `die`: its linkage name, else its name, found
  // on it or along its abstract-origin and specification references.
  Option<Slice<const u8>> name_of(u64 die, usize hops = 0);
};

// Finds the last unit starting at or below `offset` and checks its end. The units must be in
// section order, as `read_unit_headers` leaves them. Offsets in the gaps left by units that were
// not kept give null.
Unit* unit_at(Vec<Unit>& units, u64 offset) {
  // The unit whose range holds `offset`.
  usize lo = 0;
  usize hi = units.len();
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (units[mid].offset <= offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return nullptr;
  Unit& u = units[lo - 1];
  if (offset >= u.end) return nullptr;
  return &u;
}

// The units a reference of kind `kind` from `from` lands in: a section
// offset stays in the object of `from` (split units have no neighbours to
// reach), a supplementary reference goes from the main object to the
// supplementary file. Null when the reference cannot be followed.
Vec<Unit>* referenced_units(Context& ctx, const Unit& from, Attr::Kind kind) {
  if (kind == Attr::InfoRef) {
    if (from.origin == UnitOrigin::Main) return &ctx.units;
    if (from.origin == UnitOrigin::Sup) return &ctx.supplementary_units();
    return nullptr;
  }
  if (kind == Attr::SupRef && from.origin == UnitOrigin::Main) return &ctx.supplementary_units();
  return nullptr;
}

Option<Slice<const u8>> UnitReader::name_of(u64 die, usize hops) {
  // The position comes from a reference in the data, so it must lie among this unit's entries
  // before it is read as one.
  if (hops >= MAX_REF_HOPS || !ensure_abbrevs()) return None;
  if (die < unit.die_offset || die >= unit.end) return None;
  Reader r(unit.secs.info);
  r.seek(static_cast<usize>(die));
  const Abbrev* ab = unit.abbrevs->find(r.uleb());
  if (r.failed() || ab == nullptr) return None;
  Option<Slice<const u8>> name;
  Attr next;
  for (u32 i = 0; i < ab->attr_count; ++i) {
    const AttrSpec& spec = unit.abbrevs->attrs[ab->first_attr + i];
    Attr a = read_attr(r, spec.form, unit, spec.implicit_const);
    if (r.failed()) return name;
    switch (spec.name) {
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name: {
        Option<Slice<const u8>> s = string(a);
        // A linkage name ends the search at once, even when a plain name was already seen on this
        // entry.
        if (s.is_some()) return s;
        break;
      }
      case DW_AT_name:
        if (name.is_none()) name = string(a);
        break;
      case DW_AT_abstract_origin:
      case DW_AT_specification:
        // Followed after the loop, because a linkage name may still come later in this same entry.
        // If both kinds of reference are present, the last one counts.
        next = a;
        break;
      default:
        break;
    }
  }
  Option<Slice<const u8>> further;
  if (next.kind == Attr::UnitRef) {
    // This class counts from the unit's start, while `name_of` takes a section position. In a unit
    // at 0x500, a reference of 0x40 leads to 0x540.
    further = name_of(unit.offset + next.u, hops + 1);
  } else if (Vec<Unit>* units = referenced_units(ctx, unit, next.kind); units != nullptr) {
    Unit* other = unit_at(*units, next.u);
    if (other != nullptr) {
      UnitReader o{ctx, *other};
      // The root must be parsed before the other unit's strings are read, since an indexed string
      // needs its base.
      if (o.parse_root()) further = o.name_of(next.u, hops + 1);
    }
  }
  // A linkage name further along wins over a plain name here; otherwise
  // the nearest name does.
  if (further.is_some() &&
      (name.is_none() || (further->size() > 2 && (*further)[0] == '_' && (*further)[1] == 'Z'))) {
    // With "push" here, a further "_ZN3Foo4pushEv" replaces it, but a further "push" or other
    // plain name does not.
    return further;
  }
  return name;
}

// Section identifiers of a package index.
enum : u32 {
  DW_SECT_INFO = 1,
  DW_SECT_ABBREV = 3,
  DW_SECT_LINE = 4,
  DW_SECT_STR_OFFSETS = 6,
  DW_SECT_RNGLISTS = 8,  // version 5 only (8 is the macro section in version 2)
};

// The split unit of the skeleton `skel` in the package, added to
// `ctx.split_units`; its index, or -2 when there is none.
isize load_split_unit(Context& ctx, const Unit& skel) {
  // Finds the skeleton's row in the package index by its identifier, cuts that row's parts out of
  // the package sections, and builds a unit over them. An identifier of 0 means that the unit is
  // not a skeleton.
  if (ctx.package.is_none() || skel.dwo_id == 0) return -2;
  const Package& pkg = *ctx.package;
  Reader r(pkg.cu_index);
  u32 version = r.u32_();
  // Version 5 stores the number in 16 bits followed by padding, version 2 in the full 32 bits, so
  // the version 5 test looks at the low half.
  const bool v5 = (version & 0xffff) == 5;
  if (!v5 && version != 2) return -2;
  u32 sections = r.u32_();
  u32 units = r.u32_();
  u32 slots = r.u32_();
  if (r.failed() || sections == 0 || sections > 64 || units == 0) return -2;
  // The tables must fit: signatures, indices, section ids, offsets, sizes.
  const u64 need = u64{slots} * 12 + u64{sections} * 4 + u64{units} * sections * 8;
  // Each slot takes an 8-byte signature and a 4-byte row number; each unit has a 4-byte offset and
  // a 4-byte size for every section. With 4 slots, 3 sections and 2 units that is 48 + 12 + 48 =
  // 108 bytes.
  if (need > r.remaining()) return -2;
  const usize table = r.pos();
  u32 row = 0;
  for (u32 i = 0; i < slots && row == 0; ++i) {
    Reader sig(pkg.cu_index);
    sig.seek(table + i * 8);
    if (sig.u64_() != skel.dwo_id) continue;
    Reader idx(pkg.cu_index);
    idx.seek(table + slots * 8 + i * 4);
    row = idx.u32_();
  }
  // Rows count from 1, and 0 marks an empty slot or no match.
  if (row == 0 || row > units) return -2;
  // For 4 slots, 3 sections and 2 units, the section identifiers start 48 bytes after the table's
  // start, the offsets at 60 and the sizes at 84.
  const usize ids_at = table + usize{slots} * 12;
  const usize offsets_at = ids_at + usize{sections} * 4;
  const usize sizes_at = offsets_at + usize{units} * sections * 4;

  Unit u;
  u.origin = UnitOrigin::Split;
  u.secs.str = pkg.sections.str;
  // Addresses and pre-version 5 range lists stay in the linked object, so these two sections come
  // from the skeleton and not from the package.
  u.secs.addr = skel.secs.addr;
  u.secs.ranges = skel.secs.ranges;
  bool have_info = false;
  for (u32 col = 0; col < sections; ++col) {
    Reader id(pkg.cu_index);
    id.seek(ids_at + col * 4);
    Reader off(pkg.cu_index);
    off.seek(offsets_at + (usize{row - 1} * sections + col) * 4);
    Reader size(pkg.cu_index);
    size.seek(sizes_at + (usize{row - 1} * sections + col) * 4);
    const u32 which = id.u32_();
    const u64 o = off.u32_();
    const u64 n = size.u32_();
    auto part = [&](Slice<const u8> whole) -> Slice<const u8> {
      // The second test subtracts instead of adding, and the first makes sure that this cannot go
      // below zero. A part that does not fit becomes empty.
      if (o > whole.size() || n > whole.size() - o) return {};
      return whole.slice_unchecked(static_cast<usize>(o), static_cast<usize>(o + n));
    };
    switch (which) {
      case DW_SECT_INFO:
        u.secs.info = part(pkg.sections.info);
        have_info = !u.secs.info.is_empty();
        break;
      case DW_SECT_ABBREV:
        u.secs.abbrev = part(pkg.sections.abbrev);
        break;
      case DW_SECT_LINE:
        u.secs.line = part(pkg.sections.line);
        break;
      case DW_SECT_STR_OFFSETS:
        u.secs.str_offsets = part(pkg.sections.str_offsets);
        break;
      case DW_SECT_RNGLISTS:
        if (v5) u.secs.rnglists = part(pkg.sections.rnglists);
        break;
      default:
        break;
    }
  }
  if (!have_info) return -2;

  Reader h(u.secs.info);
  bool dwarf64 = false;
  u64 length = h.initial_length(&dwarf64);
  if (h.failed() || length > h.remaining()) return -2;
  u.end = h.pos() + length;
  u.dwarf64 = dwarf64;
  u.version = h.u16_();
  if (u.version == 5) {
    u.unit_type = h.u8_();
    u.addr_size = h.u8_();
    u.abbrev_offset = h.offset(dwarf64);
    u.dwo_id = h.u64_();
    // The unit's own identifier must agree with the one looked up. Earlier versions have none in
    // the header, so there the index entry is taken at its word.
    if (u.unit_type != DW_UT_split_compile || u.dwo_id != skel.dwo_id) return -2;
  } else if (u.version >= 2 && u.version <= 4) {
    u.abbrev_offset = h.offset(dwarf64);
    u.addr_size = h.u8_();
    u.dwo_id = skel.dwo_id;
  } else {
    return -2;
  }
  u.die_offset = h.pos();
  if (h.failed() || (u.addr_size != 4 && u.addr_size != 8) || u.die_offset >= u.end) return -2;
  // What a split unit takes from its skeleton, and its own tables' bases:
  // past the headers of its string-offset and range-list contributions.
  u.addr_base = skel.addr_base;
  u.ranges_base = skel.ranges_base;
  u.low_pc = skel.low_pc;
  if (u.version == 5) {
    // The header is the length (4 bytes, or 12 in the 64-bit format), a 2-byte version and 2 bytes
    // of padding: 8 or 16. The range-list header has 4 more bytes for its offset count: 12 or 20.
    u.str_offsets_base = dwarf64 ? 16 : 8;
    u.rnglists_base = dwarf64 ? 20 : 12;
  }
  ctx.split_units.push(::std::move(u));
  // The index and not a pointer, since later additions may move the units.
  return static_cast<isize>(ctx.split_units.len() - 1);
}

}  // namespace

Option<::nolm::alloc::boxed::Box<Context>> Context::new_(Stash& stash, const elf::Object& object,
                                                         const elf::Object* sup,
                                                         Option<Package> package) {
  auto load = [&stash](const elf::Object& o, Sections& s) {
    // A section that is missing or cannot be loaded becomes an empty slice, so later lookups in it
    // find nothing and need no special case.
    auto get = [&](Str name) { return o.section(stash, name).unwrap_or(Slice<const u8>()); };
    s.info = get(".debug_info");
    s.abbrev = get(".debug_abbrev");
    s.aranges = get(".debug_aranges");
    s.line = get(".debug_line");
    s.line_str = get(".debug_line_str");
    s.str = get(".debug_str");
    s.str_offsets = get(".debug_str_offsets");
    s.addr = get(".debug_addr");
    s.ranges = get(".debug_ranges");
    s.rnglists = get(".debug_rnglists");
  };
  Sections main{};
  load(object, main);
  // Without entries there are no units to search. The other sections may be missing.
  if (main.info.is_empty()) return None;
  auto ctx = ::nolm::alloc::boxed::Box<Context>::make();
  ctx->sections = main;
  ctx->sup = Sections{};
  if (sup != nullptr) load(*sup, ctx->sup);
  ctx->package = ::std::move(package);
  return ctx;
}

Context::~Context() = default;

namespace {

// The headers of the units in `secs.info` (type units left out), in
// section order.
void read_unit_headers(const Sections& secs, UnitOrigin origin, Vec<Unit>& units) {
  // About one unit per 8 KiB of entries in the objects we meet; a guess
  // that saves most of the growth steps.
  units.reserve(secs.info.size() / 8192 + 8);
  Reader r(secs.info);
  while (r.remaining() > 0) {
    const u64 start = r.pos();
    bool dwarf64 = false;
    u64 length = r.initial_length(&dwarf64);
    // The rest of the section is given up, because the next unit is found through this length.
    if (r.failed() || length > r.remaining() || length < 2) break;
    const u64 end = r.pos() + length;
    Unit u;
    // Each unit carries its own set of sections, so `UnitReader` works the same way on main,
    // supplementary and split units.
    u.secs = secs;
    u.origin = origin;
    u.offset = start;
    u.end = end;
    u.dwarf64 = dwarf64;
    u.version = r.u16_();
    if (u.version >= 2 && u.version <= 4) {
      u.abbrev_offset = r.offset(dwarf64);
      u.addr_size = r.u8_();
    } else if (u.version == 5) {
      u.unit_type = r.u8_();
      u.addr_size = r.u8_();
      u.abbrev_offset = r.offset(dwarf64);
      if (u.unit_type == DW_UT_skeleton || u.unit_type == DW_UT_split_compile) {
        u.dwo_id = r.u64_();
      } else if (u.unit_type == DW_UT_type || u.unit_type == DW_UT_split_type) {
        // A type unit's signature and type offset are stepped over, although the unit is then left
        // out.
        r.u64_();
        r.offset(dwarf64);
      }
    }
    u.die_offset = r.pos();
    const bool usable = !r.failed() && u.version >= 2 && u.version <= 5 &&
                        (u.addr_size == 4 || u.addr_size == 8) && u.die_offset < end &&
                        u.unit_type != DW_UT_type && u.unit_type != DW_UT_split_type;
    if (usable) units.push(::std::move(u));
    // Goes to the stated end whatever was read of the header, so an unsupported unit does not hide
    // those after it.
    r.seek(static_cast<usize>(end));
  }
}

}  // namespace

// Read when a reference first leads there. Without a supplementary file the sections are empty,
// and so is the list.
Vec<Unit>& Context::supplementary_units() {
  if (!sup_units_loaded) {
    sup_units_loaded = true;
    read_unit_headers(sup, UnitOrigin::Sup, sup_units);
  }
  return sup_units;
}

// Fills the list of units and the sorted index from addresses to units. It appends to both, so it
// must run once; `find_frames` checks the flag.
void Context::load_units() {
  units_loaded = true;
  read_unit_headers(sections, UnitOrigin::Main, units);

  // Address ranges to units: ".debug_aranges" for the units it names.
  Vec<bool> covered;
  covered.reserve(units.len());
  for (usize i = 0; i < units.len(); ++i) covered.push(false);
  Reader a(sections.aranges);
  while (a.remaining() > 0) {
    const usize set_start = a.pos();
    bool dwarf64 = false;
    u64 length = a.initial_length(&dwarf64);
    if (a.failed() || length > a.remaining()) break;
    const usize set_end = a.pos() + static_cast<usize>(length);
    // Cut at the end of the set but not at its start, so positions remain those of the whole
    // section.
    Reader s(sections.aranges.slice_unchecked(0, set_end));
    s.seek(a.pos());
    u16 version = s.u16_();
    u64 info_offset = s.offset(dwarf64);
    u8 addr_size = s.u8_();
    u8 seg_size = s.u8_();
    // Moves on before any test, so the `continue` paths below go to the next set.
    a.seek(set_end);
    if (s.failed() || version != 2 || (addr_size != 4 && addr_size != 8) || seg_size != 0) continue;
    Unit* unit = unit_at(units, info_offset);
    // The set must name the exact start of a unit. An offset inside one is not accepted.
    if (unit == nullptr || unit->offset != info_offset) continue;
    const usize index = static_cast<usize>(unit - units.data());
    // Tuples start at a multiple of twice the address size from the set.
    const usize tuple = 2 * addr_size;
    usize pos = s.pos() - set_start;
    // A 32-bit header takes 12 bytes. With 8-byte addresses a tuple is 16, so (16 - 12) % 16 = 4
    // bytes of padding follow. The outer remainder makes the skip 0 when the position is already
    // aligned.
    s.skip((tuple - pos % tuple) % tuple);
    while (!s.failed() && s.remaining() >= tuple) {
      u64 begin = s.sized(addr_size);
      u64 len = s.sized(addr_size);
      if (begin == 0 && len == 0) break;
      if (len != 0) ranges.push(UnitRange{begin, begin + len, index});
    }
    // Holds even for a set without tuples: the unit's root entry is then not consulted.
    covered[index] = true;
  }
  // The others from their own ranges.
  Vec<Range> own;
  for (usize i = 0; i < units.len(); ++i) {
    if (covered[i]) continue;
    own.clear();
    UnitReader ur{*this, units[i]};
    // This parses the root entry of every unit that the table above did not name, which makes the
    // first lookup slower.
    ur.unit_ranges(own);
    for (const Range& range : own) ranges.push(UnitRange{range.begin, range.end, i});
  }
  core::slice::sort::sort_unstable_by_key(ranges, [](const UnitRange& r) { return r.begin; });
}

// Reports the frames at `addr` through `cb`, innermost first, and returns their number. The first
// candidate unit with a line row or a function for the address supplies the whole answer; 0 means
// that none had either.
usize Context::find_frames(u64 addr, FrameFn cb, void* data) {
  if (!units_loaded) load_units();
  // The unit: the last range starting at or below `addr` that holds it
  // (ranges of different units may nest; look back a little).
  usize lo = 0;
  usize hi = ranges.len();
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (ranges[mid].begin <= addr) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Several units may claim an address (the copies of an inline function
  // that the linker folded into one keep their debugging information in
  // each unit): the first unit in the section wins, as in other tools.
  usize candidates[16];
  usize count = 0;
  // The distance limit equals the size of `candidates`, so the array cannot overflow. Changing one
  // means changing the other.
  for (usize k = lo; k > 0 && lo - k < 16; --k) {
    const UnitRange& ur = ranges[k - 1];
    if (addr < ur.end) candidates[count++] = ur.unit;
  }
  // Insertion sort, for at most 16 elements. Units are stored in section order, so ascending
  // indices put the first unit of the section in front and duplicates side by side.
  for (usize i = 1; i < count; ++i) {
    for (usize j = i; j > 0 && candidates[j - 1] > candidates[j]; --j) {
      const usize t = candidates[j];
      candidates[j] = candidates[j - 1];
      candidates[j - 1] = t;
    }
  }
  for (usize c = 0; c < count; ++c) {
    if (c > 0 && candidates[c] == candidates[c - 1]) continue;
    Unit& unit = units[candidates[c]];
    UnitReader reader{*this, unit};
    const LineRow* row = reader.find_row(addr);
    // A skeleton's functions are in its split unit, in the package; its
    // line table (which the split unit's file numbers refer to) is here.
    if (unit.split == -1) {
      // -1 means not tried yet, -2 no split unit, and 0 or more an index into `split_units`.
      // Storing -2 first keeps a failed load from being tried at every lookup.
      unit.split = -2;
      if (reader.parse_root() && unit.dwo_id != 0) unit.split = load_split_unit(*this, unit);
    }
    // Taken after the load above, which may add to `split_units` and so move its elements.
    Unit& tree_unit = unit.split >= 0 ? split_units[static_cast<usize>(unit.split)] : unit;
    UnitReader tree{*this, tree_unit};

    // The function and its inlined calls that hold `addr`, outermost first.
    const FuncEntry* chain[64];
    usize chain_len = 0;
    if (tree.parse_functions()) {
      const Functions& fns = *tree_unit.functions;
      usize a = 0;
      usize b = fns.addrs.len();
      while (a < b) {
        usize mid = a + (b - a) / 2;
        if (fns.addrs[mid].begin <= addr) {
          a = mid + 1;
        } else {
          b = mid;
        }
      }
      // Goes back from the nearest start, so a function nested in the range of another is met
      // before the outer one. The first that holds the address is used and the search stops.
      for (usize j = a; j > 0 && a - j < 64; --j) {
        const FuncAddr& fa = fns.addrs[j - 1];
        if (addr >= fa.end) continue;
        const Function& fn = fns.functions[fa.function];
        for (usize e = fn.entry; e < fn.entry + fn.entry_count && chain_len < 64; ++e) {
          const FuncEntry& entry = fns.entries[e];
          // Entries are stored with parents before children, so one pass builds the chain: it
          // takes the depth 0 entry, then the depth 1 entry that holds the address, then a depth 2
          // one. Entries of another depth are passed over.
          if (entry.depth != chain_len) continue;
          for (u32 q = 0; q < entry.range_count; ++q) {
            if (contains(fns.pool[entry.first_range + q], addr)) {
              chain[chain_len++] = &entry;
              break;
            }
          }
        }
        break;
      }
    }
    if (row == nullptr && chain_len == 0) continue;

    // Innermost first: the line table's location, then each call site.
    Option<Slice<const u8>> file;
    Option<u32> line;
    Option<u32> column;
    if (row != nullptr) {
      file = reader.file_path(row->file);
      line = row->line;
      // Column 0 means unknown and is reported as none.
      if (row->column != 0) column = row->column;
    }
    if (chain_len == 0) {
      // A line row without a function still gives one frame, without a name.
      cb(data, Frame{None, file, line, column});
      return 1;
    }
    for (usize i = chain_len; i > 0; --i) {
      const FuncEntry& entry = *chain[i - 1];
      cb(data, Frame{tree.name_of(entry.die), file, line, column});
      file = reader.file_path(entry.call_file);
      line = entry.call_line;
      column = None;
      if (entry.call_column != 0) column = entry.call_column;
    }
    return chain_len;
  }
  return 0;
}

}  // namespace nolm::std::backtrace_engine::symbolize::dwarf
