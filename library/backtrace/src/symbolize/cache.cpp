/*
 * Turns code addresses of the running program into symbols. On first use the global Cache lists
 * the loaded libraries and their segments; a lookup then finds the library covering the address,
 * fetches or builds its Mapping, subtracts the load bias and lets the Mapping report symbols from
 * DWARF data or the symbol table. Mappings are kept in most recently used order. The
 * resolve_in_object and resolve_in_image functions bypass the cache and work on one object with a
 * temporary Mapping.
 */
#include "backtrace/src/symbolize/cache.h"

#include <new>
#include <string.h>

#include "core/src/str/converts.h"
#include "std/src/env.h"
#include "std/src/fs/dir.h"

namespace nolm::std::backtrace_engine::symbolize {

namespace {

Slice<const u8> bytes_of(Str s) {
  return Slice<const u8>(s.bytes(), s.size());
}

}  // namespace

// ---- the library list ----

namespace libs_dl_iterate_phdr {

namespace {

// Prefers the path of the memory mapping that contains the load bias, and asks the environment
// module only when none matches or the maps were unreadable. An empty name means both ways failed.
Vec<u8> infer_current_exe(const Vec<parse_running_mmaps::MapsEntry>* maps, usize bias) {
  if (maps != nullptr) {
    for (const auto& entry : *maps) {
      if (entry.contains(bias) && !entry.pathname.is_empty()) {
        return Vec<u8>::from(bytes_of(entry.pathname));
      }
    }
  }
  io::Result<path::PathBuf> exe = env::current_exe();
  if (exe.is_ok()) return ::std::move(exe).value().into_os_string().into_vec();
  return Vec<u8>();
}

}  // namespace

int callback(dl_phdr_info* info, usize, void* data) {
  auto* cb = static_cast<CallbackData*>(data);
  const usize bias = static_cast<usize>(info->dlpi_addr);
  const char* name = info->dlpi_name;
  const bool unnamed = name == nullptr || name[0] == 0;
  Library lib;
  // dl_iterate_phdr reports the main program first and usually without a name, so an unnamed entry
  // counts as the executable only while the list is empty. This test must therefore run before the
  // push below. Later unnamed objects, such as the vDSO, keep an empty name.
  if (bias == 0 || (unnamed && cb->libs->is_empty())) {
    lib.name = infer_current_exe(cb->maps, bias);
  } else if (!unnamed) {
    lib.name = Vec<u8>::from(Slice<const u8>(reinterpret_cast<const u8*>(name), ::strlen(name)));
  }
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    lib.segments.push(
        LibrarySegment{static_cast<usize>(ph.p_vaddr), static_cast<usize>(ph.p_memsz)});
  }
  lib.bias = bias;
  cb->libs->push(::std::move(lib));
  // Zero tells dl_iterate_phdr to go on; another value would end the walk with libraries still
  // unlisted.
  return 0;
}

}  // namespace libs_dl_iterate_phdr

// ---- mappings ----

Option<dwarf::Package> Mapping::load_dwarf_package(Slice<const u8> path, Stash& stash) {
  // "prog" -> "prog.dwp", "lib.so" -> "lib.so.dwp".
  Vec<u8> dwp = Vec<u8>::from(path);
  dwp.extend_from_slice(bytes_of(".dwp"));
  Option<Mmap> map = mmap(dwp.as_slice());
  if (map.is_none()) return None;
  // The stash takes over the file mapping, because the package's sections are slices of its bytes
  // and must stay readable as long as the Mapping is used.
  return dwarf_package_from(stash.cache_mmap(::std::move(*map)), stash);
}

Option<dwarf::Package> Mapping::dwarf_package_from(Slice<const u8> bytes, Stash& stash) {
  Option<elf::Object> obj = elf::Object::parse(bytes);
  if (obj.is_none()) return None;
  auto get = [&](Str name) { return obj->section(stash, name).unwrap_or(Slice<const u8>()); };
  dwarf::Package pkg{};
  pkg.sections.info = get(".debug_info.dwo");
  pkg.sections.abbrev = get(".debug_abbrev.dwo");
  pkg.sections.line = get(".debug_line.dwo");
  pkg.sections.str = get(".debug_str.dwo");
  pkg.sections.str_offsets = get(".debug_str_offsets.dwo");
  pkg.sections.rnglists = get(".debug_rnglists.dwo");
  pkg.cu_index = get(".debug_cu_index");
  // Other missing sections are left as empty slices, but without unit data and the index that
  // locates units in it the package is of no use.
  if (pkg.sections.info.is_empty() || pkg.cu_index.is_empty()) return None;
  return pkg;
}

// Works on bytes already in memory. The Mapping takes no ownership of image or package, so the
// caller keeps both alive while it is in use.
Option<Mapping> Mapping::from_image(Slice<const u8> image, Slice<const u8> package) {
  Option<elf::Object> obj = elf::Object::parse(image);
  if (obj.is_none()) return None;
  Mapping m;
  m.object_ = ::std::move(obj);
  Option<dwarf::Package> pkg;
  if (!package.is_empty()) pkg = dwarf_package_from(package, m.stash_);
  m.cx_ = dwarf::Context::new_(m.stash_, *m.object_, nullptr, ::std::move(pkg));
  return m;
}

// The map and stash move into the Mapping first, so the bytes behind object and sup live as long
// as it does. The package is loaded afterwards because it is stored in that same stash.
Option<Mapping> Mapping::from_object(Mmap map, elf::Object object, const elf::Object* sup,
                                     Slice<const u8> path, Stash stash) {
  Mapping m;
  m.map_ = ::std::move(map);
  m.stash_ = ::std::move(stash);
  m.object_ = ::std::move(object);
  Option<dwarf::Package> pkg = load_dwarf_package(path, m.stash_);
  m.cx_ = dwarf::Context::new_(m.stash_, *m.object_, sup, ::std::move(pkg));
  return m;
}

// Here path is the separate debug file, while original_path is the binary it belongs to, from
// which the supplementary file is located.
Option<Mapping> Mapping::new_debug(Slice<const u8> original_path, Slice<const u8> path) {
  Option<Mmap> map = mmap(path);
  if (map.is_none()) return None;
  Option<elf::Object> obj = elf::Object::parse(map->bytes());
  if (obj.is_none()) return None;
  Stash stash;
  Option<elf::Object> sup;
  Slice<const u8> alt_name;
  Slice<const u8> alt_id;
  if (obj->gnu_debugaltlink_path(&alt_name, &alt_id)) {
    Option<Slice<const u8>> bytes =
        elf::locate_debugaltlink(original_path, alt_name, alt_id, stash);
    if (bytes.is_some()) {
      Option<elf::Object> parsed = elf::Object::parse(*bytes);
      if (parsed.is_some()) {
        Option<Slice<const u8>> id = parsed->build_id();
        // A supplementary file is accepted only if its build ID equals the one recorded in the
        // link, in length and bytes. Otherwise the debug file is used without it.
        if (id.is_some() && id->size() == alt_id.size() &&
            __builtin_memcmp(id->data(), alt_id.data(), alt_id.size()) == 0) {
          sup = ::std::move(parsed);
        }
      }
    }
  }
  return from_object(::std::move(*map), ::std::move(*obj), sup.is_some() ? &*sup : nullptr, path,
                     ::std::move(stash));
}

// Tries the debug file named by the build ID, then the one named by the debug link, and finally
// the object itself. A debug file that cannot be opened or parsed just moves the search on to the
// next choice.
Option<Mapping> Mapping::new_(Slice<const u8> path) {
  Option<Mmap> map = mmap(path);
  if (map.is_none()) return None;
  Option<elf::Object> obj = elf::Object::parse(map->bytes());
  if (obj.is_none()) return None;

  Option<Slice<const u8>> id = obj->build_id();
  if (id.is_some()) {
    Option<Vec<u8>> debug = elf::locate_build_id(*id);
    if (debug.is_some()) {
      Option<Mapping> m = new_debug(path, debug->as_slice());
      if (m.is_some()) return m;
    }
  }
  Option<Slice<const u8>> link = obj->gnu_debuglink_path();
  if (link.is_some()) {
    Option<Vec<u8>> debug = elf::locate_debuglink(path, *link);
    if (debug.is_some()) {
      Option<Mapping> m = new_debug(path, debug->as_slice());
      if (m.is_some()) return m;
    }
  }
  return from_object(::std::move(*map), ::std::move(*obj), nullptr, path, Stash());
}

// Takes an address with the load bias already removed and returns how many symbols were found. One
// address can yield several frames when calls were inlined, and cb runs for each. State carries
// the arguments because the lambda converts to a plain function pointer and so cannot capture.
usize Mapping::symbols(usize addr, ResolveFn cb, void* data) {
  struct State {
    Mapping* self;
    usize addr;
    ResolveFn cb;
    void* data;
  } st{this, addr, cb, data};
  usize n = 0;
  if (cx_.is_some()) {
    n = (*cx_)->find_frames(
        addr,
        [](void* p, const dwarf::Frame& f) {
          auto* s = static_cast<State*>(p);
          Option<Slice<const u8>> name = f.name;
          // Debug data may give a location without a function name; the symbol table then supplies
          // the name for the same address.
          if (name.is_none()) name = s->self->object_->search_symtab(s->addr);
          s->cb(s->data, Symbol::frame(s->addr, f.file, f.line, f.column, name));
        },
        &st);
  }
  // Without DWARF frames the symbol table alone can still give a name, but no file or line.
  if (n == 0) {
    Option<Slice<const u8>> name = object_->search_symtab(addr);
    if (name.is_some()) {
      cb(data, Symbol::symtab(*name));
      n = 1;
    }
  }
  return n;
}

// ---- the cache ----

namespace {

// The cache is built in raw static storage with placement new, so no destructor runs at exit and
// late backtraces can still use it.
alignas(Cache) unsigned char CACHE_STORAGE[sizeof(Cache)];
Cache* MAPPINGS_CACHE = nullptr;

}  // namespace

Cache::Cache() {
  Vec<parse_running_mmaps::MapsEntry> maps;
  bool have_maps = false;
  // The path names are bytes; a maps file that is not text is treated as
  // unreadable. The kernel reports a size of 0 for it, so the whole-file
  // read goes on to the end of file rather than trusting the size.
  io::Result<::nolm::alloc::string::String> text = fs::read_to_string("/proc/self/maps");
  if (text.is_ok()) have_maps = parse_running_mmaps::parse_maps(text.value().as_str(), &maps);
  // The parsed maps are only lent to the walk, which finishes before this constructor returns;
  // callback copies the names it keeps.
  libs_dl_iterate_phdr::CallbackData data{&libraries_, have_maps ? &maps : nullptr};
  dl_iterate_phdr([](dl_phdr_info* info, size_t size,
                     void* d) { return libs_dl_iterate_phdr::callback(info, size, d); },
                  &data);
}

// Nothing here takes a lock, so callers must keep two threads from using the cache at once.
Cache& Cache::global() {
  if (MAPPINGS_CACHE == nullptr) MAPPINGS_CACHE = ::new (CACHE_STORAGE) Cache();
  return *MAPPINGS_CACHE;
}

Option<usize> Cache::find_library(usize addr) const {
  for (usize i = 0; i < libraries_.len(); ++i) {
    const Library& lib = libraries_[i];
    for (const LibrarySegment& seg : lib.segments) {
      const usize start = lib.bias + seg.stated_virtual_memory_address;
      // Comparing the offset with the length avoids computing an end address that could overflow.
      // With start 0x1200 and length 0x100, 0x12ff matches and 0x1300 does not.
      if (start <= addr && addr - start < seg.len) return i;
    }
  }
  return None;
}

Vec<usize> Cache::cached_libraries() const {
  Vec<usize> out;
  for (const CachedMapping& m : mappings_) out.push(m.library);
  return out;
}

// Moves a hit to the front: with libraries 4, 7, 2 cached, asking for 2 leaves 2, 4, 7. The
// returned pointer refers to an element of mappings_, so it holds only until the next call that
// reorders or inserts.
Mapping* Cache::mapping_for_lib(usize lib) {
  for (usize i = 0; i < mappings_.len(); ++i) {
    if (mappings_[i].library != lib) continue;
    if (i != 0) {
      CachedMapping found = mappings_.remove(i);
      mappings_.insert(0, ::std::move(found));
    }
    return &mappings_[0].mapping;
  }
  Option<Mapping> m = Mapping::new_(libraries_[lib].name.as_slice());
  if (m.is_none()) return nullptr;
  // The last entry is the least recently used. It is dropped only after the new mapping was built,
  // so a failed load evicts nothing.
  if (mappings_.len() == MAPPINGS_CACHE_SIZE) (void)mappings_.pop();
  mappings_.insert(0, CachedMapping{lib, ::std::move(*m)});
  return &mappings_[0].mapping;
}

usize Cache::with_global(usize addr, ResolveFn cb, void* data) {
  Cache& cache = global();
  Option<usize> lib = cache.find_library(addr);
  if (lib.is_none()) return 0;
  Mapping* mapping = cache.mapping_for_lib(*lib);
  if (mapping == nullptr) return 0;
  // Object files use addresses relative to the bias: 0x7f1234 in a library loaded at 0x7f0000 is
  // looked up as 0x1234.
  return mapping->symbols(addr - cache.libraries_[*lib].bias, cb, data);
}

namespace {

// Passes each symbol on with the position of its address in addrs. An address without symbols
// causes no call, and one with inlined frames causes several with the same index.
void resolve_each(Mapping& m, Slice<const usize> addrs, ResolveAtFn cb, void* data) {
  struct At {
    ResolveAtFn cb;
    void* data;
    usize index;
  } at{cb, data, 0};
  for (; at.index < addrs.size(); ++at.index) {
    m.symbols(
        addrs[at.index],
        [](void* p, const Symbol& s) {
          auto* a = static_cast<At*>(p);
          a->cb(a->data, a->index, s);
        },
        &at);
  }
}

}  // namespace

// True means the object could be loaded, even if no address resolved. Addresses are used as given,
// with no bias or call adjustment. The Mapping ends with this call, so cb must copy names it wants
// to keep.
bool resolve_in_object(Slice<const u8> path, Slice<const usize> addrs, ResolveAtFn cb, void* data) {
  Option<Mapping> m = Mapping::new_(path);
  if (m.is_none()) return false;
  resolve_each(*m, addrs, cb, data);
  return true;
}

bool resolve_in_image(Slice<const u8> image, Slice<const u8> package, Slice<const usize> addrs,
                      ResolveAtFn cb, void* data) {
  Option<Mapping> m = Mapping::from_image(image, package);
  if (m.is_none()) return false;
  resolve_each(*m, addrs, cb, data);
  return true;
}

void resolve_raw(usize addr, ResolveFn cb, void* data) {
  // A return address points just past its call, which may already belong to another line or
  // function. Stepping back one byte lands inside the call: 0x1005 is looked up as 0x1004. Zero
  // stays zero, as subtracting would wrap to the highest address.
  const usize adjusted = addr == 0 ? 0 : addr - 1;
  (void)Cache::with_global(adjusted, cb, data);
}

}  // namespace nolm::std::backtrace_engine::symbolize
