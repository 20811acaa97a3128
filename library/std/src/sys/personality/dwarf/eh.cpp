// The LSDA reader: call-site search and DWARF pointer decoding.

#include "std/src/sys/personality/dwarf/eh.h"

namespace nolm::std::sys::personality::dwarf::eh {

using core::result::Err;
using core::result::Ok;
using core::result::Result;

namespace {

// A value in the format `format` (the low nibble of an encoding), as an
// offset to add to a base. Formats without a width are errors.
Result<usize, Unit> read_encoded_offset(DwarfReader& reader, u8 format) {
  switch (format) {
    case DW_EH_PE_absptr:
    case DW_EH_PE_udata8:
    case DW_EH_PE_sdata8:
      return Ok(usize(reader.read<u64>()));
    case DW_EH_PE_uleb128:
      return Ok(usize(reader.read_uleb128()));
    case DW_EH_PE_udata2:
      return Ok(usize(reader.read<u16>()));
    case DW_EH_PE_udata4:
      return Ok(usize(reader.read<u32>()));
    case DW_EH_PE_sleb128:
      return Ok(usize(reader.read_sleb128()));
    case DW_EH_PE_sdata2:
      return Ok(usize(isize(reader.read<i16>())));
    case DW_EH_PE_sdata4:
      return Ok(usize(isize(reader.read<i32>())));
    default:
      return Err(Unit{});
  }
}

// A call-site field: a plain offset, so the encoding may carry no
// application and no indirection.
Result<usize, Unit> read_call_site_value(DwarfReader& reader, u8 encoding) {
  if (encoding & 0xF0) return Err(Unit{});
  return read_encoded_offset(reader, encoding);
}

// The action of a call-site record with landing pad `pad` and action
// `action` (0: none, else one plus the record's offset in the table).
EHAction interpret_cs_action(const u8* action_table, u64 action, usize pad) {
  if (action == 0) return {EHAction::Kind::Cleanup, pad};
  DwarfReader reader{action_table + (action - 1)};
  const i64 type_filter = reader.read_sleb128();
  if (type_filter == 0) return {EHAction::Kind::Cleanup, pad};
  if (type_filter > 0) return {EHAction::Kind::Catch, pad};
  return {EHAction::Kind::Filter, pad};
}

}  // namespace

Result<usize, Unit> read_encoded_pointer(DwarfReader& reader, const EHContext& context,
                                         u8 encoding) {
  if (encoding == DW_EH_PE_omit) return Err(Unit{});

  usize base;
  switch (encoding & 0x70) {
    case DW_EH_PE_absptr:
      base = 0;
      break;
    // Relative to the address of the encoded value itself.
    case DW_EH_PE_pcrel:
      base = reinterpret_cast<usize>(reader.ptr);
      break;
    case DW_EH_PE_textrel:
      base = context.get_text_start(context.env);
      break;
    case DW_EH_PE_datarel:
      base = context.get_data_start(context.env);
      break;
    case DW_EH_PE_funcrel:
      if (context.func_start == 0) return Err(Unit{});
      base = context.func_start;
      break;
    case DW_EH_PE_aligned: {
      const usize at = reinterpret_cast<usize>(reader.ptr);
      reader.ptr += (-at) & (sizeof(usize) - 1);
      base = 0;
      break;
    }
    default:
      return Err(Unit{});
  }

  usize value;
  if (base == 0) {
    // Without a base only a whole address makes sense.
    if ((encoding & 0x0F) != DW_EH_PE_absptr) return Err(Unit{});
    value = usize(reader.read<u64>());
  } else {
    auto offset = read_encoded_offset(reader, encoding & 0x0F);
    if (offset.is_err()) return offset;
    value = base + offset.value();
  }
  if (encoding & DW_EH_PE_indirect) {
    __builtin_memcpy(&value, reinterpret_cast<const void*>(value), sizeof(value));
  }
  return Ok(value);
}

Result<EHAction, Unit> find_eh_action(const u8* lsda, const EHContext& context) {
  if (lsda == nullptr) return Ok(EHAction{EHAction::Kind::None, 0});

  DwarfReader reader{lsda};
  const u8 start_encoding = reader.read<u8>();
  usize lpad_base = context.func_start;
  if (start_encoding != DW_EH_PE_omit) {
    auto base = read_encoded_pointer(reader, context, start_encoding);
    if (base.is_err()) return Err(Unit{});
    lpad_base = base.value();
  }

  const u8 ttype_encoding = reader.read<u8>();
  if (ttype_encoding != DW_EH_PE_omit) (void)reader.read_uleb128();

  const u8 call_site_encoding = reader.read<u8>();
  const u64 call_site_table_length = reader.read_uleb128();
  const u8* action_table = reader.ptr + call_site_table_length;
  const usize ip = context.ip;

  while (reader.ptr < action_table) {
    auto cs_start = read_call_site_value(reader, call_site_encoding);
    if (cs_start.is_err()) return Err(Unit{});
    auto cs_len = read_call_site_value(reader, call_site_encoding);
    if (cs_len.is_err()) return Err(Unit{});
    auto cs_lpad = read_call_site_value(reader, call_site_encoding);
    if (cs_lpad.is_err()) return Err(Unit{});
    const u64 cs_action = reader.read_uleb128();

    const usize start = context.func_start + cs_start.value();
    // The records are sorted: once one starts past the IP, none covers it.
    if (ip < start) break;
    if (ip < start + cs_len.value()) {
      if (cs_lpad.value() == 0) return Ok(EHAction{EHAction::Kind::None, 0});
      return Ok(interpret_cs_action(action_table, cs_action, lpad_base + cs_lpad.value()));
    }
  }
  // Not covered by the table: the frame does not expect an exception here.
  return Ok(EHAction{EHAction::Kind::Terminate, 0});
}

}  // namespace nolm::std::sys::personality::dwarf::eh
