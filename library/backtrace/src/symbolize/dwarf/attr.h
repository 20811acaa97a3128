// Attribute values of debugging-information entries: the forms, the
// value of one attribute by class (`read_attr`), and stepping over one
// without decoding it (`skip_attr`), which the function-tree walk does for
// every attribute it does not use. Both read exactly the same bytes and
// fail on exactly the same input.
#pragma once

#include "backtrace/src/symbolize/dwarf/context.h"
#include "backtrace/src/symbolize/reader.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::std::backtrace_engine::symbolize::dwarf::attr {

using reader::Reader;

// Forms.
enum : u16 {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_strx = 0x1a,
  DW_FORM_addrx = 0x1b,
  DW_FORM_ref_sup4 = 0x1c,
  DW_FORM_strp_sup = 0x1d,
  DW_FORM_data16 = 0x1e,
  DW_FORM_line_strp = 0x1f,
  DW_FORM_ref_sig8 = 0x20,
  DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22,
  DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24,
  DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26,
  DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28,
  DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2a,
  DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c,
  DW_FORM_GNU_addr_index = 0x1f01,
  DW_FORM_GNU_str_index = 0x1f02,
  DW_FORM_GNU_ref_alt = 0x1f20,
  DW_FORM_GNU_strp_alt = 0x1f21,
};

// One attribute value, by class.
struct Attr {
  enum Kind : u8 {
    None,
    Address,       // u: the address
    AddrIndex,     // u: index into .debug_addr
    Const,         // u: unsigned constant
    SConst,        // u: signed constant's bits
    String,        // s: the text
    StrOffset,     // u: offset into .debug_str
    LineStr,       // u: offset into .debug_line_str
    StrIndex,      // u: index into .debug_str_offsets
    SupStr,        // u: offset into the supplementary .debug_str
    UnitRef,       // u: offset from the unit's start
    InfoRef,       // u: offset into .debug_info
    SupRef,        // u: offset into the supplementary .debug_info
    SecOffset,     // u: offset into another section
    RngListIndex,  // u: index into the unit's range-list offsets
    Flag,
    Block,
  };
  Kind kind = None;
  u64 u = 0;
  Slice<const u8> s;
};

inline Attr read_attr(Reader& r, u16 form, const Unit& unit, i64 implicit_const, int depth = 0) {
  Attr a;
  switch (form) {
    case DW_FORM_addr:
      a.kind = Attr::Address;
      a.u = r.sized(unit.addr_size);
      break;
    case DW_FORM_block2:
      a.kind = Attr::Block;
      a.s = r.bytes(r.u16_());
      break;
    case DW_FORM_block4:
      a.kind = Attr::Block;
      a.s = r.bytes(r.u32_());
      break;
    case DW_FORM_data2:
      a.kind = Attr::Const;
      a.u = r.u16_();
      break;
    case DW_FORM_data4:
      a.kind = Attr::Const;
      a.u = r.u32_();
      break;
    case DW_FORM_data8:
      a.kind = Attr::Const;
      a.u = r.u64_();
      break;
    case DW_FORM_data16:
      a.kind = Attr::Block;
      a.s = r.bytes(16);
      break;
    case DW_FORM_string:
      a.kind = Attr::String;
      a.s = r.cstr();
      break;
    case DW_FORM_block:
    case DW_FORM_exprloc:
      a.kind = Attr::Block;
      a.s = r.bytes(r.uleb());
      break;
    case DW_FORM_block1:
      a.kind = Attr::Block;
      a.s = r.bytes(r.u8_());
      break;
    case DW_FORM_data1:
      a.kind = Attr::Const;
      a.u = r.u8_();
      break;
    case DW_FORM_flag:
      a.kind = Attr::Flag;
      a.u = r.u8_();
      break;
    case DW_FORM_flag_present:
      a.kind = Attr::Flag;
      a.u = 1;
      break;
    case DW_FORM_sdata:
      a.kind = Attr::SConst;
      a.u = static_cast<u64>(r.sleb());
      break;
    case DW_FORM_udata:
      a.kind = Attr::Const;
      a.u = r.uleb();
      break;
    case DW_FORM_implicit_const:
      a.kind = Attr::SConst;
      a.u = static_cast<u64>(implicit_const);
      break;
    case DW_FORM_strp:
      a.kind = Attr::StrOffset;
      a.u = r.offset(unit.dwarf64);
      break;
    case DW_FORM_line_strp:
      a.kind = Attr::LineStr;
      a.u = r.offset(unit.dwarf64);
      break;
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_strp_alt:
      a.kind = Attr::SupStr;
      a.u = r.offset(unit.dwarf64);
      break;
    case DW_FORM_strx:
    case DW_FORM_GNU_str_index:
      a.kind = Attr::StrIndex;
      a.u = r.uleb();
      break;
    case DW_FORM_strx1:
      a.kind = Attr::StrIndex;
      a.u = r.u8_();
      break;
    case DW_FORM_strx2:
      a.kind = Attr::StrIndex;
      a.u = r.u16_();
      break;
    case DW_FORM_strx3:
      a.kind = Attr::StrIndex;
      a.u = r.u24_();
      break;
    case DW_FORM_strx4:
      a.kind = Attr::StrIndex;
      a.u = r.u32_();
      break;
    case DW_FORM_addrx:
    case DW_FORM_GNU_addr_index:
      a.kind = Attr::AddrIndex;
      a.u = r.uleb();
      break;
    case DW_FORM_addrx1:
      a.kind = Attr::AddrIndex;
      a.u = r.u8_();
      break;
    case DW_FORM_addrx2:
      a.kind = Attr::AddrIndex;
      a.u = r.u16_();
      break;
    case DW_FORM_addrx3:
      a.kind = Attr::AddrIndex;
      a.u = r.u24_();
      break;
    case DW_FORM_addrx4:
      a.kind = Attr::AddrIndex;
      a.u = r.u32_();
      break;
    case DW_FORM_ref1:
      a.kind = Attr::UnitRef;
      a.u = r.u8_();
      break;
    case DW_FORM_ref2:
      a.kind = Attr::UnitRef;
      a.u = r.u16_();
      break;
    case DW_FORM_ref4:
      a.kind = Attr::UnitRef;
      a.u = r.u32_();
      break;
    case DW_FORM_ref8:
      a.kind = Attr::UnitRef;
      a.u = r.u64_();
      break;
    case DW_FORM_ref_udata:
      a.kind = Attr::UnitRef;
      a.u = r.uleb();
      break;
    case DW_FORM_ref_addr:
      a.kind = Attr::InfoRef;
      // DWARF 2 stored it at address size.
      a.u = unit.version <= 2 ? r.sized(unit.addr_size) : r.offset(unit.dwarf64);
      break;
    case DW_FORM_ref_sup4:
      a.kind = Attr::SupRef;
      a.u = r.u32_();
      break;
    case DW_FORM_ref_sup8:
      a.kind = Attr::SupRef;
      a.u = r.u64_();
      break;
    case DW_FORM_GNU_ref_alt:
      a.kind = Attr::SupRef;
      a.u = r.offset(unit.dwarf64);
      break;
    case DW_FORM_ref_sig8:
      a.kind = Attr::None;
      r.u64_();
      break;
    case DW_FORM_sec_offset:
      a.kind = Attr::SecOffset;
      a.u = r.offset(unit.dwarf64);
      break;
    case DW_FORM_loclistx:
      a.kind = Attr::Const;
      a.u = r.uleb();
      break;
    case DW_FORM_rnglistx:
      a.kind = Attr::RngListIndex;
      a.u = r.uleb();
      break;
    case DW_FORM_indirect: {
      u64 real = r.uleb();
      if (depth > 4 || real > 0xffff || real == DW_FORM_indirect) {
        r.fail();
        break;
      }
      return read_attr(r, static_cast<u16>(real), unit, implicit_const, depth + 1);
    }
    default:
      // An unknown form has an unknown size: nothing after it can be read.
      r.fail();
      break;
  }
  return a;
}

// The size of a form in `unit`, or -1 when it varies per value.
inline int form_size(u16 form, const Unit& unit) {
  const int offset = unit.dwarf64 ? 8 : 4;
  switch (form) {
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const:
      return 0;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
      return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
      return 2;
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
      return 3;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
    case DW_FORM_ref_sup4:
      return 4;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8:
      return 8;
    case DW_FORM_data16:
      return 16;
    case DW_FORM_addr:
      return unit.addr_size;
    case DW_FORM_ref_addr:
      return unit.version <= 2 ? unit.addr_size : offset;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
      return offset;
    default:
      return -1;
  }
}

// Steps over one value of `spec` as `read_attr` would read it (the same
// bytes, the same failures), without decoding it.
inline void skip_attr(Reader& r, const AttrSpec& spec, const Unit& unit) {
  if (spec.size >= 0) {
    r.skip(static_cast<u64>(spec.size));
    return;
  }
  switch (spec.form) {
    case DW_FORM_string:
      r.cstr();
      return;
    case DW_FORM_block:
    case DW_FORM_exprloc:
      r.skip(r.uleb());
      return;
    case DW_FORM_block1:
      r.skip(r.u8_());
      return;
    case DW_FORM_block2:
      r.skip(r.u16_());
      return;
    case DW_FORM_block4:
      r.skip(r.u32_());
      return;
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_strx:
    case DW_FORM_GNU_str_index:
    case DW_FORM_addrx:
    case DW_FORM_GNU_addr_index:
    case DW_FORM_ref_udata:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
      r.skip_leb();
      return;
    default:
      // The indirect form and unknown ones.
      (void)read_attr(r, spec.form, unit, spec.implicit_const);
      return;
  }
}

}  // namespace nolm::std::backtrace_engine::symbolize::dwarf::attr
