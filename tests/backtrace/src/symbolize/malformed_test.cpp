// Malformed objects never crash the symboliser: truncated and corrupted
// copies of real objects (a program with DWARF 5, the same with compressed
// sections, and a DWARF 4 build) are resolved at addresses that the
// pristine copies resolve, and every byte of every answer is read (so that
// AddressSanitizer sees a bad slice). Truncation can only lose symbols.
// The supplementary file that dwz makes (the entries several debug files
// share) is corrupted the same way, under a program that refers into it.
// The mutations are seeded, so a failure is repeatable.
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "backtrace/src/symbolize/symbol.h"
#include "support/process.h"

namespace {

namespace sym = nolm::std::backtrace_engine::symbolize;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Section {
  size_t offset;
  size_t size;
};

// The file ranges of the debug sections (and the symbol and string
// tables), read straight from the section headers.
std::vector<Section> interesting_sections(const std::string& elf) {
  std::vector<Section> out;
  if (elf.size() < sizeof(Elf64_Ehdr)) return out;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
  if (eh->e_shoff == 0 || eh->e_shoff + eh->e_shnum * sizeof(Elf64_Shdr) > elf.size()) return out;
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(elf.data() + eh->e_shoff);
  const Elf64_Shdr& names = sh[eh->e_shstrndx];
  for (unsigned i = 0; i < eh->e_shnum; ++i) {
    std::string name = elf.c_str() + names.sh_offset + sh[i].sh_name;
    const bool debug = name.rfind(".debug", 0) == 0 || name.rfind(".zdebug", 0) == 0;
    if ((debug || sh[i].sh_type == SHT_SYMTAB || sh[i].sh_type == SHT_STRTAB ||
         sh[i].sh_type == SHT_NOTE) &&
        sh[i].sh_type != SHT_NOBITS && sh[i].sh_size > 0) {
      out.push_back({static_cast<size_t>(sh[i].sh_offset), static_cast<size_t>(sh[i].sh_size)});
    }
  }
  // The headers themselves.
  out.push_back({0, sizeof(Elf64_Ehdr)});
  out.push_back({static_cast<size_t>(eh->e_shoff), eh->e_shnum * sizeof(Elf64_Shdr)});
  return out;
}

// Resolves `addrs` in the file at `path`: the symbols per address, every
// byte of the names and file names read.
std::vector<size_t> resolve_all(const std::string& path, const std::vector<nolm::usize>& addrs,
                                unsigned* checksum) {
  struct State {
    std::vector<size_t> counts;
    unsigned sum = 0;
  } st;
  st.counts.assign(addrs.size(), 0);
  sym::resolve_in_object(
      nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(path.data()), path.size()),
      nolm::Slice<const nolm::usize>(addrs.data(), addrs.size()),
      [](void* data, nolm::usize index, const sym::Symbol& s) {
        auto* st = static_cast<State*>(data);
        st->counts[index] += 1;
        auto name = s.name_bytes();
        if (name.is_some()) {
          for (nolm::u8 b : *name) st->sum += b;
          sym::SymbolName demangled(*name);  // runs the demangler on it too
          st->sum += demangled.is_demangled();
        }
        auto file = s.filename_raw();
        if (file.is_some()) {
          for (nolm::u8 b : *file) st->sum += b;
        }
        st->sum += s.lineno().unwrap_or(0) + s.colno().unwrap_or(0);
      },
      &st);
  *checksum = st.sum;
  return st.counts;
}

std::vector<nolm::usize> sample_addresses(const std::string& path) {
  nolm_test::RunOptions opts;
  opts.args = {"--defined-only", "-S", path};
  nolm_test::RunResult r = nolm_test::run_program("/usr/bin/nm", opts);
  std::vector<nolm::usize> out;
  std::istringstream in(r.out);
  std::string addr, size, type, name;
  while (in >> addr >> size >> type && std::getline(in, name)) {
    if (type != "T" && type != "t" && type != "W" && type != "w") continue;
    unsigned long long a = std::stoull(addr, nullptr, 16);
    unsigned long long n = std::stoull(size, nullptr, 16);
    for (unsigned long long k = 0; k < 4; ++k)
      out.push_back(static_cast<nolm::usize>(a + n * k / 4));
  }
  return out;
}

bool run_ok(const std::string& tool, const std::vector<std::string>& args) {
  nolm_test::RunOptions opts;
  opts.args = args;
  nolm_test::RunResult r = nolm_test::run_program(tool, opts);
  return r.exited() && r.exit_code() == 0;
}

class MalformedObjects : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(MalformedObjects, GiveFewerSymbolsNeverAFault) {
  char dir_pattern[] = "/tmp/nolm-malformed-XXXXXX";
  const std::string dir = mkdtemp(dir_pattern);
  std::string source = nolm_test::fixture_path("symbolize_target");
  const std::string form = GetParam();
  if (form == "dwarf4") source = nolm_test::fixture_path("symbolize_target_dwarf4");
  std::string base_path = dir + "/base";
  // The file each mutant replaces, and the object resolved then (the same
  // file but for the supplementary form).
  std::string path = dir + "/mutant";
  std::string resolved = path;
  if (form == "compressed") {
    ASSERT_TRUE(
        run_ok("/usr/bin/objcopy", {"--compress-debug-sections=zlib-gabi", source, base_path}));
  } else if (form == "supplementary") {
    if (access("/usr/bin/dwz", X_OK) != 0) GTEST_SKIP() << "no dwz here";
    // base (stripped) -> base.debug -> common.debug, beside each other.
    const std::string debug = dir + "/base.debug";
    const std::string other = dir + "/other.debug";
    ASSERT_TRUE(run_ok("/usr/bin/objcopy", {"--only-keep-debug", source, debug}));
    ASSERT_TRUE(run_ok("/usr/bin/objcopy",
                       {"--only-keep-debug", nolm_test::fixture_path("symbolize_cache"), other}));
    // dwz 0.15 does not rewrite every producer's DWARF 5 (Clang's address
    // table, for one).
    if (!run_ok("/usr/bin/dwz",
                {"-m", dir + "/common.debug", "-M", "common.debug", debug, other})) {
      (void)!system(("rm -rf '" + dir + "'").c_str());
      GTEST_SKIP() << "dwz cannot rewrite these debug files";
    }
    ASSERT_TRUE(run_ok("/usr/bin/objcopy",
                       {"--strip-debug", "--add-gnu-debuglink=" + debug, source, base_path}));
    resolved = base_path;
    path = dir + "/common.debug";
  } else {
    write_file(base_path, read_file(source));
  }
  // Resolving base_path reads the pristine files; the mutants replace `path`.
  const std::string pristine = read_file(resolved == base_path ? path : base_path);
  ASSERT_GT(pristine.size(), 4096u);
  const std::vector<nolm::usize> addrs = sample_addresses(base_path);
  ASSERT_GT(addrs.size(), 30u);

  unsigned sum = 0;
  const std::vector<size_t> full = resolve_all(base_path, addrs, &sum);
  size_t located = 0;
  for (size_t n : full) located += n > 0;
  ASSERT_GT(located, addrs.size() * 9 / 10) << "the pristine copy resolves the addresses";

  const std::vector<Section> sections = interesting_sections(pristine);
  ASSERT_GT(sections.size(), 5u);
  std::mt19937_64 rng(0x5eed + form.size());
  size_t with_symbols = 0;
  const int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    std::string bytes = pristine;
    const int kind = round % 4;
    bool truncated = false;
    if (kind == 0) {
      // Truncated anywhere, often inside the debug sections.
      const Section& s = sections[rng() % sections.size()];
      size_t cut = (rng() % 2) ? s.offset + rng() % (s.size + 1) : rng() % bytes.size();
      bytes.resize(std::min(cut, bytes.size()));
      truncated = true;
    } else if (kind == 1) {
      // A few random bytes inside one section.
      const Section& s = sections[rng() % sections.size()];
      for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i) {
        bytes[s.offset + rng() % s.size] = static_cast<char>(rng());
      }
    } else if (kind == 2) {
      // A length or offset field made huge.
      const Section& s = sections[rng() % sections.size()];
      if (s.size >= 8) {
        size_t at = s.offset + (rng() % (s.size - 7));
        const unsigned long long values[] = {0xffffffffull, 0xfffffff0ull, ~0ull, 0x7fffffffull,
                                             0x80000000ull};
        unsigned long long v = values[rng() % 5];
        memcpy(&bytes[at], &v, (rng() % 2) ? 4 : 8);
      }
    } else {
      // A run of bytes scattered over the whole file.
      for (int i = 0; i < 32; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    }
    write_file(path, bytes);
    const std::vector<size_t> got = resolve_all(resolved, addrs, &sum);
    bool any = false;
    for (size_t i = 0; i < addrs.size(); ++i) {
      any = any || got[i] > 0;
      if (truncated) {
        EXPECT_LE(got[i], full[i]) << "round " << round << " at 0x" << std::hex << addrs[i];
      }
    }
    with_symbols += any;
  }
  // Most mutants still give something: the reader fails per unit, not as a
  // whole.
  EXPECT_GT(with_symbols, static_cast<size_t>(rounds / 2));
  (void)!system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, MalformedObjects,
                         ::testing::Values("dwarf5", "compressed", "dwarf4", "supplementary"));
