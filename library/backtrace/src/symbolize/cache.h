// The process-wide list of loaded objects and the mappings of the few most
// recently used ones.
//
// `Library`: one loaded ELF object (path, program-header segments, load
// bias), enumerated once through `dl_iterate_phdr` on first use and never
// refreshed; the main program, which the loader reports without a name, is
// named from "/proc/self/maps" (or "/proc/self/exe").
//
// `Mapping`: an object's file (or its separate debug file) mapped into
// memory, its parsed ELF object and DWARF context, and the stash that owns
// what they point into. The cache keeps up to `MAPPINGS_CACHE_SIZE` of
// them in most-recently-used order; the fifth object evicts the least
// recently used one, whose files are unmapped.
//
// Everything here is unsynchronised: callers hold the backtrace lock.
#pragma once

#include <link.h>

#include "alloc/src/boxed.h"
#include "alloc/src/vec/vec.h"
#include "backtrace/src/symbolize/dwarf/context.h"
#include "backtrace/src/symbolize/elf.h"
#include "backtrace/src/symbolize/mmap.h"
#include "backtrace/src/symbolize/parse_running_mmaps.h"
#include "backtrace/src/symbolize/stash.h"
#include "backtrace/src/symbolize/symbol.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::std::backtrace_engine::symbolize {

using ::nolm::alloc::vec::Vec;

inline constexpr usize MAPPINGS_CACHE_SIZE = 4;

struct LibrarySegment {
  usize stated_virtual_memory_address;
  usize len;
};

struct Library {
  Vec<u8> name;
  Vec<LibrarySegment> segments;
  usize bias;
};

class Mapping {
 public:
  // The mapping for the object at `path`; none when it cannot be read.
  static Option<Mapping> new_(Slice<const u8> path);
  static Option<Mapping> new_debug(Slice<const u8> original_path, Slice<const u8> path);
  static Option<dwarf::Package> load_dwarf_package(Slice<const u8> path, Stash& stash);
  // The package read from its bytes (which `stash` or the caller keeps).
  static Option<dwarf::Package> dwarf_package_from(Slice<const u8> bytes, Stash& stash);
  // The mapping over an object image that the caller holds in memory and
  // keeps alive, with the image of its DWARF package when `package` is not
  // empty. No file is read: separate debug files are not looked for.
  static Option<Mapping> from_image(Slice<const u8> image, Slice<const u8> package);

  // Reports the symbols at `addr` (relative to the object); the count.
  usize symbols(usize addr, ResolveFn cb, void* data);

  Mapping(Mapping&&) = default;
  Mapping& operator=(Mapping&&) = default;

 private:
  Mapping() = default;
  static Option<Mapping> from_object(Mmap map, elf::Object object, const elf::Object* sup,
                                     Slice<const u8> path, Stash stash);

  Mmap map_;
  Stash stash_;
  Option<elf::Object> object_;
  Option<::nolm::alloc::boxed::Box<dwarf::Context>> cx_;
};

struct CachedMapping {
  usize library;
  Mapping mapping;
};

class Cache {
 public:
  // Runs the lookup of `addr` (an address already moved inside its call
  // instruction) against the process-wide cache, created on first use.
  NOLM_API static usize with_global(usize addr, ResolveFn cb, void* data);

  // The cache itself, for tests: the libraries and the indices of the
  // cached mappings' libraries, most recent first.
  NOLM_API static Cache& global();
  const Vec<Library>& libraries() const { return libraries_; }
  NOLM_API Vec<usize> cached_libraries() const;
  // Which library holds `addr`; none outside every loaded object.
  NOLM_API Option<usize> find_library(usize addr) const;

 private:
  Cache();
  Mapping* mapping_for_lib(usize lib);

  Vec<Library> libraries_;
  Vec<CachedMapping> mappings_;
};

namespace libs_dl_iterate_phdr {

struct CallbackData {
  Vec<Library>* libs;
  const Vec<parse_running_mmaps::MapsEntry>* maps;  // null: no maps
};

int callback(dl_phdr_info* info, usize size, void* data);

}  // namespace libs_dl_iterate_phdr

}  // namespace nolm::std::backtrace_engine::symbolize
