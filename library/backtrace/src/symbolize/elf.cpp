/*
 * Turns the raw bytes of an ELF object into an index of section headers, string tables and sorted
 * symbols, answers lookups from it, and finds companion debug files on disk. `Object::parse` runs
 * first and does the header and symbol work once; later lookups borrow from the same input bytes,
 * which must outlive the object. Inflated sections and mapped supplementary files belong to the
 * caller's `Stash` instead. Names and build ids read from one object feed the `locate_*`
 * functions: `locate_build_id` only composes a path, while the other two also test that a regular
 * file is there.
 */
#include "backtrace/src/symbolize/elf.h"

#include <zlib.h>

#include <atomic>

#include "backtrace/src/symbolize/reader.h"
#include "core/src/slice/sort/sort.h"
#include "std/src/ffi/os_str.h"
#include "std/src/fs/dir.h"
#include "std/src/path.h"

namespace nolm::std::backtrace_engine::symbolize::elf {

using reader::Reader;

namespace {

constexpr usize EHDR_SIZE = 64;
constexpr usize SHDR_SIZE = 64;
constexpr usize SYM_SIZE = 24;
// More sections than this is not an object we want to read.
constexpr usize MAX_SECTIONS = 1 << 16;

// Compares whole names, so a longer name with the same prefix does not match. A name offset that
// is out of range or unterminated counts as no match.
bool name_is(Slice<const u8> table, u32 offset, Str name) {
  Slice<const u8> s;
  if (!reader::cstr_at(table, offset, &s)) return false;
  return s.size() == name.size() && __builtin_memcmp(s.data(), name.data(), name.size()) == 0;
}

// Subtracting instead of adding keeps a huge size from wrapping. With 200 bytes of data, offset
// 100 and size 2^64-1 would add up to 99, but here the size is compared with the 100 bytes left
// and refused.
bool in_file(Slice<const u8> data, u64 offset, u64 size) {
  return offset <= data.size() && size <= data.size() - offset;
}

void push_bytes(Vec<u8>& v, Str s) {
  v.extend_from_slice(Slice<const u8>(s.bytes(), s.size()));
}

}  // namespace

// Gives none only for a bad header or section table. A missing name table or symbol table leaves
// the matching fields empty, and the object can still be used for the rest.
Option<Object> Object::parse(Slice<const u8> data) {
  Reader r(data);
  Slice<const u8> ident = r.bytes(16);
  if (r.failed() || ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') {
    return None;
  }
  if (ident[4] != 2 /* ELFCLASS64 */ || ident[5] != 1 /* ELFDATA2LSB */) return None;
  r.seek(0x28);
  u64 shoff = r.u64_();
  r.seek(0x3a);
  u16 shentsize = r.u16_();
  u64 shnum = r.u16_();
  u32 shstrndx = r.u16_();
  if (r.failed() || data.size() < EHDR_SIZE) return None;
  if (shoff == 0) return None;
  // Ensures that section 0 lies wholly inside the data, so the unchecked slices and the reads from
  // it below stay in bounds.
  if (shentsize != SHDR_SIZE || !in_file(data, shoff, SHDR_SIZE)) return None;

  // Counts and the name-table index that do not fit the header live in
  // section 0.
  Reader first(data.slice_unchecked(static_cast<usize>(shoff), data.size()));
  first.skip(0x20);
  u64 size0 = first.u64_();
  first.skip(0);
  u32 link0 = 0;
  {
    Reader l(data.slice_unchecked(static_cast<usize>(shoff), data.size()));
    l.skip(0x28);
    link0 = l.u32_();
  }
  // A zero count in the header means the real one is the size field of section 0; likewise
  // SHN_XINDEX sends the name-table index to its link field.
  if (shnum == 0) shnum = size0;
  if (shstrndx == SHN_XINDEX) shstrndx = link0;
  // Dividing the space left by the entry size avoids an overflow in the product. With 640 bytes
  // after `shoff`, ten sections pass and eleven do not.
  if (shnum == 0 || shnum > MAX_SECTIONS || shnum > (data.size() - shoff) / SHDR_SIZE) return None;

  Object obj;
  obj.data_ = data;
  obj.sections_.reserve(static_cast<usize>(shnum));
  for (u64 i = 0; i < shnum; ++i) {
    Reader h(data);
    h.seek(static_cast<usize>(shoff + i * SHDR_SIZE));
    SectionHeader s;
    s.name = h.u32_();
    s.type = h.u32_();
    s.flags = h.u64_();
    h.u64_();  // address
    s.offset = h.u64_();
    s.size = h.u64_();
    s.link = h.u32_();
    h.u32_();  // info
    s.align = h.u64_();
    if (h.failed()) return None;
    obj.sections_.push(s);
  }
  // Without a readable name table, lookups by name find nothing, while the build id and symbol
  // table still work because they are found by type.
  if (shstrndx < obj.sections_.len()) {
    Option<Slice<const u8>> names = obj.section_data(obj.sections_[shstrndx]);
    if (names.is_some()) obj.section_names_ = *names;
  }

  // The symbol table, else the dynamic one.
  const SectionHeader* symtab = nullptr;
  // `symtab` points into `sections_`, so nothing may be pushed to that vector while the pointer is
  // in use.
  for (const SectionHeader& s : obj.sections_) {
    if (s.type == SHT_SYMTAB) {
      symtab = &s;
      break;
    }
  }
  if (symtab == nullptr) {
    for (const SectionHeader& s : obj.sections_) {
      if (s.type == SHT_DYNSYM) {
        symtab = &s;
        break;
      }
    }
  }
  // The link field of a symbol table is the index of the section that holds its names.
  if (symtab != nullptr && symtab->link < obj.sections_.len()) {
    Option<Slice<const u8>> syms = obj.section_data(*symtab);
    Option<Slice<const u8>> strings = obj.section_data(obj.sections_[symtab->link]);
    // A size that is not a whole number of 24-byte entries drops the table, leaving an object with
    // no symbols.
    if (syms.is_some() && strings.is_some() && syms->size() % SYM_SIZE == 0) {
      obj.strings_ = *strings;
      const usize count = syms->size() / SYM_SIZE;
      obj.syms_.reserve(count);
      Reader sr(*syms);
      for (usize i = 0; i < count; ++i) {
        u32 name = sr.u32_();
        u8 info = sr.u8_();
        sr.u8_();  // other
        u16 shndx = sr.u16_();
        u64 value = sr.u64_();
        u64 size = sr.u64_();
        // The low four bits hold the type and the high four the binding: 0x12 is a global
        // function, and 0x12 & 0xf gives 2.
        const u8 type = info & 0xf;
        if ((type == 1 /* STT_OBJECT */ || type == 2 /* STT_FUNC */) && shndx != SHN_UNDEF) {
          obj.syms_.push(ParsedSym{value, size, name});
        }
      }
      // `search_symtab` does a binary search by address and depends on this order. Symbols sharing
      // an address end up in no particular order among themselves.
      core::slice::sort::sort_unstable_by_key(obj.syms_,
                                              [](const ParsedSym& s) { return s.address; });
    }
  }
  return obj;
}

// SHT_NOBITS sections occupy no bytes in the file, so their offset and size are not checked and
// the result is empty, not none.
Option<Slice<const u8>> Object::section_data(const SectionHeader& h) const {
  if (h.type == SHT_NOBITS) return Slice<const u8>();
  if (!in_file(data_, h.offset, h.size)) return None;
  return data_.slice_unchecked(static_cast<usize>(h.offset), static_cast<usize>(h.offset + h.size));
}

const SectionHeader* Object::section_header(Str name) const {
  for (const SectionHeader& s : sections_) {
    if (name_is(section_names_, s.name, name)) return &s;
  }
  return nullptr;
}

// Plain data is returned as a borrow of the object's bytes, inflated data as a borrow of `stash`.
// Once a section with the exact name exists, its result is final: a failure there does not fall
// through to the ".zdebug_" form.
Option<Slice<const u8>> Object::section(Stash& stash, Str name) const {
  const SectionHeader* h = section_header(name);
  if (h != nullptr) {
    const bool compressed = (h->flags & SHF_COMPRESSED) != 0;
    if (h->type == SHT_NOBITS || h->size == 0) {
      if (compressed) return None;
      return Slice<const u8>();
    }
    Option<Slice<const u8>> data = section_data(*h);
    if (data.is_none()) return None;
    if (!compressed) return data;
    Reader r(*data);
    u32 type = r.u32_();
    r.u32_();  // reserved
    u64 size = r.u64_();
    r.u64_();  // alignment
    if (r.failed() || type != ELFCOMPRESS_ZLIB) return None;
    // A stated size far beyond what zlib can expand the input to is a
    // corrupt header: refuse it rather than allocate it.
    if (size > static_cast<u64>(r.remaining()) * 1032 + 64) return None;
    // The reader now stands at 24, just past the compression header, so the stream handed to zlib
    // starts there. The buffer stays in the stash even when inflating fails.
    Slice<u8> out = stash.allocate(static_cast<usize>(size));
    if (!decompress_zlib(data->slice_unchecked(r.pos(), data->size()), out)) return None;
    return Slice<const u8>(out.data(), out.size());
  }

  constexpr Str DEBUG = ".debug_";
  if (name.size() <= DEBUG.size() ||
      __builtin_memcmp(name.data(), DEBUG.data(), DEBUG.size()) != 0) {
    return None;
  }
  char zname[64];
  // The old name is one byte longer: ".debug_info" has 11 bytes and ".zdebug_info" 12. The name is
  // built without a NUL, so up to 64 bytes fit.
  if (name.size() + 1 > sizeof zname) return None;
  __builtin_memcpy(zname, ".zdebug_", 8);
  __builtin_memcpy(zname + 8, name.data() + DEBUG.size(), name.size() - DEBUG.size());
  h = section_header(Str(zname, name.size() + 1));
  if (h == nullptr) return None;
  Option<Slice<const u8>> data = section_data(*h);
  if (data.is_none() || data->size() < 12) return None;
  const u8* d = data->data();
  if (d[0] != 'Z' || d[1] != 'L' || d[2] != 'I' || d[3] != 'B') return None;
  u64 size = 0;
  for (int i = 0; i < 8; ++i) size = (size << 8) | d[4 + i];
  size &= 0xffffffffu;
  // The same expansion limit as above, counted without the 12-byte header: 100 bytes of stream
  // allow a stated size of at most 103264.
  if (size > static_cast<u64>(data->size() - 12) * 1032 + 64) return None;
  Slice<u8> out = stash.allocate(static_cast<usize>(size));
  if (!decompress_zlib(data->slice_unchecked(12, data->size()), out)) return None;
  return Slice<const u8>(out.data(), out.size());
}

Option<Slice<const u8>> Object::build_id() const {
  for (const SectionHeader& s : sections_) {
    if (s.type != SHT_NOTE) continue;
    Option<Slice<const u8>> data = section_data(s);
    if (data.is_none()) continue;
    const u64 align = s.align == 8 ? 8 : 4;
    Reader r(*data);
    while (r.remaining() >= 12) {
      u32 namesz = r.u32_();
      u32 descsz = r.u32_();
      u32 type = r.u32_();
      Slice<const u8> name = r.bytes(namesz);
      r.skip((align - namesz % align) % align);
      Slice<const u8> desc = r.bytes(descsz);
      r.skip((align - descsz % align) % align);
      // A malformed note ends the walk of this section only; the remaining note sections are still
      // searched.
      if (r.failed()) break;
      // The name is "GNU" with or without its NUL.
      const bool gnu = (name.size() == 4 && __builtin_memcmp(name.data(), "GNU", 4) == 0) ||
                       (name.size() == 3 && __builtin_memcmp(name.data(), "GNU", 3) == 0);
      if (gnu && type == NT_GNU_BUILD_ID) return desc;
    }
  }
  return None;
}

Option<Slice<const u8>> Object::search_symtab(u64 addr) const {
  // The last entry whose address is at or below `addr`.
  usize lo = 0;
  // Entries before `lo` are at or below `addr` and entries from `hi` on are above it. When the two
  // meet, `lo - 1` is the last candidate, and `lo == 0` means every symbol lies above.
  usize hi = syms_.len();
  while (lo < hi) {
    usize mid = lo + (hi - lo) / 2;
    if (syms_[mid].address <= addr) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return None;
  const ParsedSym& sym = syms_[lo - 1];
  // Only this one candidate is tried. With a symbol at 0x1000 of size 0x20, address 0x1020 still
  // matches unless another symbol starts at or below it, and 0x1021 gives none.
  if (addr - sym.address > sym.size) return None;  // the end is inclusive
  Slice<const u8> name;
  if (!reader::cstr_at(strings_, sym.name, &name)) return None;
  return name;
}

Option<Slice<const u8>> Object::gnu_debuglink_path() const {
  const SectionHeader* h = section_header(".gnu_debuglink");
  if (h == nullptr || h->type == SHT_NOBITS || h->size == 0) return None;
  Option<Slice<const u8>> data = section_data(*h);
  if (data.is_none()) return None;
  Reader r(*data);
  Slice<const u8> name = r.cstr();
  if (r.failed() || name.is_empty()) return None;
  // The 4-byte CRC follows at the next multiple of 4; it must be there.
  usize crc_at = (r.pos() + 3) & ~usize{3};
  // For a 10-byte name the reader stands at 11 after the NUL, the CRC starts at 12, and the
  // section needs at least 16 bytes.
  if (crc_at + 4 > data->size()) return None;
  return name;
}

// The outputs count only when this returns true, since `name` may be overwritten before a failure.
// Both borrow from the object's data, and the build id may be empty.
bool Object::gnu_debugaltlink_path(Slice<const u8>* name, Slice<const u8>* build_id) const {
  const SectionHeader* h = section_header(".gnu_debugaltlink");
  if (h == nullptr || h->type == SHT_NOBITS || h->size == 0) return false;
  Option<Slice<const u8>> data = section_data(*h);
  if (data.is_none()) return false;
  Reader r(*data);
  *name = r.cstr();
  if (r.failed() || name->is_empty()) return false;
  *build_id = r.bytes(r.remaining());
  return true;
}

bool decompress_zlib(Slice<const u8> input, Slice<u8> out) {
  // zlib counts its input and output in 32-bit fields, so larger sizes would be cut short by the
  // casts below.
  if (input.size() > 0xffffffffu || out.size() > 0xffffffffu) return false;
  z_stream z;
  __builtin_memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // One call with Z_FINISH must do it all, as the whole input and output are supplied. Trailing
  // input bytes or an output that is not full make the result false.
  int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0;
  inflateEnd(&z);
  return ok;
}

namespace {
::std::atomic<u8> DEBUG_PATH_EXISTS{0};
}

bool debug_path_exists() {
  // Relaxed order is enough because the flag guards no other data. Threads that see 0 together
  // each check the directory and store an answer.
  u8 state = DEBUG_PATH_EXISTS.load(::std::memory_order_relaxed);
  if (state == 0) {
    state = path::Path(DEBUG_PATH).is_dir() ? 1 : 2;
    DEBUG_PATH_EXISTS.store(state, ::std::memory_order_relaxed);
  }
  return state == 1;
}

// The first byte names a directory and the rest the file, so at least two are needed. Bytes ab cd
// ef give "/usr/lib/debug/.build-id/ab/cdef.debug". The caller must test whether that file exists.
Option<Vec<u8>> locate_build_id(Slice<const u8> build_id) {
  if (build_id.size() < 2) return None;
  if (!debug_path_exists()) return None;
  constexpr char HEX[] = "0123456789abcdef";
  Vec<u8> path = Vec<u8>::with_capacity(BUILD_ID_PATH.size() + build_id.size() * 2 + 8);
  push_bytes(path, BUILD_ID_PATH);
  for (usize i = 0; i < build_id.size(); ++i) {
    path.push(static_cast<u8>(HEX[build_id[i] >> 4]));
    path.push(static_cast<u8>(HEX[build_id[i] & 0xf]));
    if (i == 0) path.push('/');
  }
  push_bytes(path, BUILD_ID_SUFFIX);
  return path;
}

namespace {

// Paths here are raw bytes: the object names come from the loader, the
// link names from the object's sections.
path::Path as_path(Slice<const u8> bytes) {
  return path::Path(ffi::OsStr::from_bytes(bytes));
}

// Whether `path` is a regular file, links followed.
bool is_file(Slice<const u8> path) {
  return as_path(path).is_file();
}

// The canonical form of `path`; none when it cannot be resolved.
Option<Vec<u8>> canonicalize(Slice<const u8> path) {
  // Resolving links first makes later searches start beside the real file, not beside a link to
  // it.
  io::Result<path::PathBuf> real = fs::canonicalize(as_path(path));
  if (real.is_err()) return None;
  return ::std::move(real).value().into_os_string().into_vec();
}

// The directory part of a canonical path ("/" for a file at the root).
Slice<const u8> parent_of(Slice<const u8> path) {
  // Borrows from `path`: "/usr/bin/prog" gives "/usr/bin" and "/prog" gives "/".
  usize i = path.size();
  while (i > 0 && path[i - 1] != '/') --i;
  if (i <= 1) return Slice<const u8>(path.data(), i);
  return Slice<const u8>(path.data(), i - 1);
}

Vec<u8> join(Slice<const u8> dir, Slice<const u8> name) {
  Vec<u8> out = Vec<u8>::from(dir);
  if (out.is_empty() || out[out.len() - 1] != '/') out.push('/');
  out.extend_from_slice(name);
  return out;
}

}  // namespace

// For "/usr/bin/prog" and "prog.debug" the order is "/usr/bin/prog.debug",
// "/usr/bin/.debug/prog.debug", then "/usr/lib/debug/usr/bin/prog.debug". The first regular file
// wins.
Option<Vec<u8>> locate_debuglink(Slice<const u8> path, Slice<const u8> filename) {
  Option<Vec<u8>> canonical = canonicalize(path);
  if (canonical.is_none()) return None;
  Slice<const u8> parent = parent_of(canonical->as_slice());

  Vec<u8> candidate = join(parent, filename);
  // A link that names the object itself must not send the caller back to the file it started from.
  if (!(candidate == *canonical) && is_file(candidate.as_slice())) {
    return candidate;
  }
  Vec<u8> dot_debug = join(parent, Slice<const u8>(reinterpret_cast<const u8*>(".debug"), 6));
  candidate = join(dot_debug.as_slice(), filename);
  if (is_file(candidate.as_slice())) return candidate;
  if (debug_path_exists()) {
    Vec<u8> global = Vec<u8>::from(Slice<const u8>(DEBUG_PATH.bytes(), DEBUG_PATH.size()));
    global.extend_from_slice(parent);  // the parent starts with "/"
    candidate = join(global.as_slice(), filename);
    if (is_file(candidate.as_slice())) return candidate;
  }
  return None;
}

Option<Slice<const u8>> locate_debugaltlink(Slice<const u8> path, Slice<const u8> filename,
                                            Slice<const u8> build_id, Stash& stash) {
  Option<Vec<u8>> found;
  // An absolute name is tried as it stands, then the name is joined to the object's directory, and
  // the build id is the last resort. Each step runs only if those before it found nothing.
  if (!filename.is_empty() && filename[0] == '/' && is_file(filename)) {
    found = Vec<u8>::from(filename);
  }
  if (found.is_none()) {
    Option<Vec<u8>> canonical = canonicalize(path);
    if (canonical.is_some()) {
      Vec<u8> candidate = join(parent_of(canonical->as_slice()), filename);
      if (is_file(candidate.as_slice())) found = ::std::move(candidate);
    }
  }
  if (found.is_none()) {
    Option<Vec<u8>> by_id = locate_build_id(build_id);
    if (by_id.is_some() && is_file(by_id->as_slice()))
      found = ::std::move(by_id);
  }
  if (found.is_none()) return None;
  Option<Mmap> map = mmap(found->as_slice());
  if (map.is_none()) return None;
  // Moving the mapping into the stash keeps the returned bytes valid after this function ends.
  return stash.cache_mmap(::std::move(*map));
}

}  // namespace nolm::std::backtrace_engine::symbolize::elf
