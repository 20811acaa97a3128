// The ELF side of the symboliser: parsing an object file, reading its
// sections (inflating compressed ones), its build id and symbol table, and
// finding separate debug files.
//
// Only 64-bit little-endian objects are read. Every offset and size taken
// from the file is checked against the file's bytes before use; an object
// that fails a check is not parsed, and a section that fails one is absent.
//
// Section lookup (`section`): a section with the name; `SHT_NOBITS` or
// empty gives empty bytes (none when it is marked compressed). With
// `SHF_COMPRESSED` the 24-byte header must name zlib, and the data inflates
// into a stash buffer of exactly the stated size. When there is no
// ".debug_X" section, the older ".zdebug_X" form is read: "ZLIB", an 8-byte
// big-endian size (its low 32 bits used), the zlib stream.
//
// The symbol table is `SHT_SYMTAB`, else `SHT_DYNSYM`: object and function
// symbols that are defined, sorted by address; `search_symtab` finds the
// last one at or below the address whose end (inclusive) reaches it.
#pragma once

#include <elf.h>

#include "alloc/src/vec/vec.h"
#include "backtrace/src/symbolize/mmap.h"
#include "backtrace/src/symbolize/stash.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::std::backtrace_engine::symbolize::elf {

using ::nolm::alloc::vec::Vec;

// The section types and flags used here (SHT_SYMTAB 2, SHT_NOTE 7,
// SHT_NOBITS 8, SHT_DYNSYM 11, SHF_COMPRESSED 0x800, NT_GNU_BUILD_ID 3,
// ELFCOMPRESS_ZLIB 1) are the system header's.

enum class Endian : u8 { Little };

struct SectionHeader {
  u32 name;
  u32 type;
  u64 flags;
  u64 offset;
  u64 size;
  u32 link;
  u64 align;
};

struct ParsedSym {
  u64 address;
  u64 size;
  u32 name;
};

class Object {
 public:
  static Option<Object> parse(Slice<const u8> data);

  // The section's bytes; see the top of this file.
  Option<Slice<const u8>> section(Stash& stash, Str name) const;
  Option<Slice<const u8>> build_id() const;
  Option<Slice<const u8>> search_symtab(u64 addr) const;
  // The file name of ".gnu_debuglink" (the CRC after it is not checked).
  Option<Slice<const u8>> gnu_debuglink_path() const;
  // The file name and build id of ".gnu_debugaltlink".
  bool gnu_debugaltlink_path(Slice<const u8>* name, Slice<const u8>* build_id) const;

  Endian endian() const { return endian_; }
  Slice<const u8> data() const { return data_; }
  usize symbol_count() const { return syms_.len(); }

 private:
  Object() = default;
  const SectionHeader* section_header(Str name) const;
  Option<Slice<const u8>> section_data(const SectionHeader& h) const;

  Endian endian_ = Endian::Little;
  Slice<const u8> data_;
  Vec<SectionHeader> sections_;
  Slice<const u8> section_names_;
  Slice<const u8> strings_;
  Vec<ParsedSym> syms_;
};

// Inflates a zlib stream into exactly `out`; true when all of `input` was
// consumed and `out` filled.
bool decompress_zlib(Slice<const u8> input, Slice<u8> out);

// Where separate debug files live.
inline constexpr Str DEBUG_PATH = "/usr/lib/debug";
inline constexpr Str BUILD_ID_PATH = "/usr/lib/debug/.build-id/";
inline constexpr Str BUILD_ID_SUFFIX = ".debug";

// Whether DEBUG_PATH is a directory, decided once (0 unknown, 1 yes, 2 no).
bool debug_path_exists();

Option<Vec<u8>> locate_build_id(Slice<const u8> build_id);
Option<Vec<u8>> locate_debuglink(Slice<const u8> path, Slice<const u8> filename);
// The supplementary file, mapped (kept in `stash`), when found.
Option<Slice<const u8>> locate_debugaltlink(Slice<const u8> path, Slice<const u8> filename,
                                            Slice<const u8> build_id, Stash& stash);

}  // namespace nolm::std::backtrace_engine::symbolize::elf
