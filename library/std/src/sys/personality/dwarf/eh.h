// Reading a frame's language-specific data area (LSDA).
//
// The LSDA of a frame is the table the compiler emits next to the frame's
// unwinding information; the personality routine asks it what to do when an
// exception passes the frame at a given instruction:
//
//   header      landing-pad base encoding (1 byte, 0xFF: the function start)
//               [encoded landing-pad base]
//               type-table encoding (1 byte, 0xFF: no type table)
//               [ULEB128 type-table offset, skipped: no types are matched]
//               call-site encoding (1 byte), ULEB128 call-site table length
//   call sites  start, length, landing pad (call-site format, relative to
//               the function start / the landing-pad base), ULEB128 action
//   actions     SLEB128 type filter, SLEB128 offset to the next record
//
// The call-site records are sorted by start; an instruction before a record
// or after the last one is not covered and means "terminate". Anything that
// cannot be decoded (an unknown format or application, an encoding that
// makes no sense) is an error, which the personality routine turns into a
// fatal unwinding error; a bad table never guesses a landing pad.
#pragma once

#include <type_traits>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/result.h"

namespace nolm::std::sys::personality::dwarf {

// DWARF pointer-encoding bytes: a format in the low nibble, an application
// in bits 4-6 and the indirection flag in bit 7.
inline constexpr u8 DW_EH_PE_omit = 0xFF;
inline constexpr u8 DW_EH_PE_absptr = 0x00;
inline constexpr u8 DW_EH_PE_uleb128 = 0x01;
inline constexpr u8 DW_EH_PE_udata2 = 0x02;
inline constexpr u8 DW_EH_PE_udata4 = 0x03;
inline constexpr u8 DW_EH_PE_udata8 = 0x04;
inline constexpr u8 DW_EH_PE_sleb128 = 0x09;
inline constexpr u8 DW_EH_PE_sdata2 = 0x0A;
inline constexpr u8 DW_EH_PE_sdata4 = 0x0B;
inline constexpr u8 DW_EH_PE_sdata8 = 0x0C;
inline constexpr u8 DW_EH_PE_pcrel = 0x10;
inline constexpr u8 DW_EH_PE_textrel = 0x20;
inline constexpr u8 DW_EH_PE_datarel = 0x30;
inline constexpr u8 DW_EH_PE_funcrel = 0x40;
inline constexpr u8 DW_EH_PE_aligned = 0x50;
inline constexpr u8 DW_EH_PE_indirect = 0x80;

// A cursor over DWARF-encoded bytes. Reads are unaligned; the caller knows
// the data is there (the unwinder hands out complete tables).
struct DwarfReader {
  const u8* ptr;

  template <class T>
  T read() {
    T value;
    __builtin_memcpy(&value, ptr, sizeof(T));
    ptr += sizeof(T);
    return value;
  }
  // A LEB128 number: 7 bits a byte, low bits first, the top bit of each
  // byte saying another follows; bits beyond 64 are dropped. The signed
  // form (`T` = i64) sign-extends from bit 6 of the last byte when fewer
  // than 64 bits came.
  template <class T>
  T read_leb128() {
    static_assert(sizeof(T) == 8, "LEB128 numbers are read as 64-bit values");
    u64 result = 0;
    unsigned shift = 0;
    u8 byte;
    do {
      byte = read<u8>();
      if (shift < 64) result |= u64(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
    if constexpr (::std::is_signed_v<T>) {
      if (shift < 64 && (byte & 0x40)) result |= ~u64(0) << shift;
    }
    return T(result);
  }
  u64 read_uleb128() { return read_leb128<u64>(); }
  i64 read_sleb128() { return read_leb128<i64>(); }
};

}  // namespace nolm::std::sys::personality::dwarf

namespace nolm::std::sys::personality::dwarf::eh {

// What the frame wants done when an exception passes the instruction.
struct EHAction {
  enum class Kind : u8 {
    None = 0,     // no landing pad: nothing to do here
    Cleanup = 1,  // run the pad, which resumes unwinding at its end
    Catch = 2,    // the pad catches the exception
    Filter = 3,   // the pad checks a list of allowed exception types
    Terminate = 4,
  };
  Kind kind;
  usize pad;  // the landing pad's address for Cleanup, Catch and Filter

  friend bool operator==(const EHAction& a, const EHAction& b) {
    return a.kind == b.kind && a.pad == b.pad;
  }
};

// The frame being examined: the instruction (already adjusted to lie inside
// the call), the function start, and the lookups of the text-relative and
// data-relative bases (asked only when an encoding needs them).
struct EHContext {
  usize ip;
  usize func_start;
  usize (*get_text_start)(void* env);
  usize (*get_data_start)(void* env);
  void* env;
};

// The action for `context.ip` in the LSDA at `lsda` (null: no LSDA, None).
// Err: the table cannot be decoded.
NOLM_API core::result::Result<EHAction, Unit> find_eh_action(const u8* lsda,
                                                             const EHContext& context);

// Reads one pointer in `encoding` (never DW_EH_PE_omit) at the reader.
NOLM_API core::result::Result<usize, Unit> read_encoded_pointer(DwarfReader& reader,
                                                                const EHContext& context,
                                                                u8 encoding);

}  // namespace nolm::std::sys::personality::dwarf::eh
