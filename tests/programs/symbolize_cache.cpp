// The mapping cache: resolves addresses in five shared objects in a chosen
// order and prints, after each step, the cached objects (most recent
// first) and how many whole-file read-only mappings of each object's file
// "/proc/self/maps" shows at offset 0 (the loader's first segment, plus
// one while the symboliser has the file mapped).
//
//   argv[1]: the order, digits 1-5, e.g. "12342513"
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

#include "backtrace/src/symbolize/cache.h"
#include "lang/prelude.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/backtrace.h"

extern "C" void* bt_cache_lib_1();
extern "C" void* bt_cache_lib_2();
extern "C" void* bt_cache_lib_3();
extern "C" void* bt_cache_lib_4();
extern "C" void* bt_cache_lib_5();

namespace {

namespace sym = nolm::std::backtrace_engine::symbolize;

std::string name_of(const sym::Library& lib) {
  std::string path(reinterpret_cast<const char*>(lib.name.data()), lib.name.len());
  return path;
}

int mappings_of(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);) {
    auto e = sym::parse_running_mmaps::MapsEntry::from_str(nolm::Str(line.data(), line.size()));
    if (e.is_err()) continue;
    const auto& m = e.value();
    if (m.offset == 0 && std::string(m.perms, 4) == "r--p" &&
        std::string(m.pathname.data(), m.pathname.size()) == path) {
      ++n;
    }
  }
  return n;
}

int run() {
  void* (*fns[])() = {bt_cache_lib_1, bt_cache_lib_2, bt_cache_lib_3, bt_cache_lib_4,
                      bt_cache_lib_5};
  const char* order = nolm::std::sys::args::unix::imp::ARGV.load()[1];
  auto lock = nolm::std::sys::backtrace::lock();
  for (const char* c = order; *c; ++c) {
    int i = *c - '1';
    int symbols = 0;
    sym::resolve(reinterpret_cast<nolm::usize>(fns[i]()) + 1,
                 [&](const sym::Symbol&) { ++symbols; });
    sym::Cache& cache = sym::Cache::global();
    std::string line =
        "resolved " + std::string(1, *c) + " (" + std::to_string(symbols) + "): cached";
    for (nolm::usize lib : cache.cached_libraries()) {
      std::string path = name_of(cache.libraries()[lib]);
      const char* at = strstr(path.c_str(), "libbt_cache_lib");
      line += " " + (at ? std::string(1, at[15]) : std::string("?"));
    }
    line += "; mapped";
    for (int k = 0; k < 5; ++k) {
      for (const auto& lib : cache.libraries()) {
        std::string path = name_of(lib);
        if (path.find("libbt_cache_lib" + std::to_string(k + 1) + ".so") != std::string::npos) {
          line += " " + std::to_string(mappings_of(path));
        }
      }
    }
    puts(line.c_str());
  }
  return 0;
}

}  // namespace

NOLM_MAIN(run)
