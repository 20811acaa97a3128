// The symboliser against binutils' addr2line on the same addresses.
//
// Addresses are sampled from the text symbols of an object (start, one
// third and two thirds into each function), resolved by the fixture
// program `symbolize_target` (inside itself, or inside the library it has
// loaded) and by `addr2line -a -f -i -C -e`, and the frame lists (names,
// files and lines, inlined calls first) must agree. Differences that are
// intended, each checked for what it is:
//
//  - addr2line replaces the name of a function that has no linkage name
//    in the debugging information (functions with internal linkage,
//    lambdas, inlined helpers) by the symbol-table name of the function
//    that contains the address, even for the inlined frames; we report the
//    debugging information's own name. Accepted when addr2line's name is
//    the demangled symbol-table name (`nm -C`) of a symbol holding the
//    address.
//  - Where the line table gives no line, we report no location and
//    addr2line prints "file:?"; both say there is no line.
//  - For a few rows of version 5 line tables addr2line names a different
//    file for the same line (a line past the end of the file it names),
//    it reads little of a split-DWARF package (it finds no line for most
//    addresses there), and it lists no inlined calls for objects built by
//    Clang (a Clang build of the library). Accepted only when
//    llvm-symbolizer, a second independent reader, gives our files and
//    lines.
//
// The forms checked: the normal build, a stripped copy with a debug link to
// a file beside it, a build-id debug file under a private /usr/lib/debug
// (skipped without mount namespaces), sections compressed in both zlib
// conventions, a DWARF 4 build, split DWARF in a package beside the
// program, debug files whose shared entries a DWARF compressor (dwz) moved
// into a supplementary file (found by its recorded name, relative to the
// program, and by build id), and no debugging information at all
// (symbol-table names only).
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using Block = std::vector<std::string>;  // name, file:line, name, file:line, ...
using Blocks = std::map<uint64_t, Block>;

bool exists(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

std::string run_tool(const std::string& tool, const std::vector<std::string>& args) {
  nolm_test::RunOptions opts;
  opts.args = args;
  nolm_test::RunResult r = nolm_test::run_program(tool, opts);
  EXPECT_TRUE(r.exited() && r.exit_code() == 0) << tool << ": " << r.describe() << "\n" << r.err;
  return r.out;
}

struct Sym {
  uint64_t start;
  uint64_t size;
  std::string name;
};

// Text symbols with a size, by `nm` (demangled names when `demangle`).
std::vector<Sym> text_symbols(const std::string& object, bool demangle) {
  std::vector<std::string> args = {"--defined-only", "-S"};
  if (demangle) args.push_back("-C");
  args.push_back(object);
  std::istringstream in(run_tool("/usr/bin/nm", args));
  static const std::regex line(R"(^([0-9a-f]+) ([0-9a-f]+) ([TtWw]) (.*)$)");
  std::vector<Sym> out;
  std::string l;
  while (std::getline(in, l)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    uint64_t size = std::stoull(m[2], nullptr, 16);
    if (size == 0) continue;
    out.push_back({std::stoull(m[1], nullptr, 16), size, m[4]});
  }
  std::sort(out.begin(), out.end(), [](const Sym& a, const Sym& b) { return a.start < b.start; });
  return out;
}

std::vector<uint64_t> sample(const std::vector<Sym>& syms, size_t max_functions) {
  std::vector<uint64_t> out;
  size_t step = std::max<size_t>(1, syms.size() / max_functions);
  for (size_t i = 0; i < syms.size(); i += step) {
    const Sym& s = syms[i];
    for (uint64_t a : {s.start, s.start + s.size / 3, s.start + 2 * s.size / 3}) out.push_back(a);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string hex(uint64_t a) {
  char buf[32];
  snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(a));
  return buf;
}

Blocks parse_blocks(const std::string& text) {
  static const std::regex discriminator(R"( \(discriminator \d+\))");
  Blocks out;
  std::istringstream in(text);
  std::string l;
  Block* cur = nullptr;
  while (std::getline(in, l)) {
    if (l.size() == 18 && l.rfind("0x", 0) == 0) {
      cur = &out[std::stoull(l, nullptr, 16)];
      continue;
    }
    if (cur != nullptr && !l.empty()) cur->push_back(std::regex_replace(l, discriminator, ""));
  }
  return out;
}

// What the fixture at `runner` reports for `addrs` ("self" or "lib").
Blocks resolve_with(const std::string& runner, const std::string& target,
                    const std::vector<uint64_t>& addrs, const std::vector<std::string>& pre = {}) {
  nolm_test::RunOptions opts;
  opts.args = pre;
  opts.args.push_back(target);
  std::string input;
  for (uint64_t a : addrs) input += hex(a) + "\n";
  opts.stdin_data = input;
  nolm_test::RunResult r = nolm_test::run_program(pre.empty() ? runner : "/usr/bin/unshare", opts);
  EXPECT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << "\n" << r.err;
  return parse_blocks(r.out);
}

Blocks addr2line(const std::string& object, const std::vector<uint64_t>& addrs) {
  std::vector<std::string> args = {"-a", "-f", "-i", "-C", "-e", object};
  for (uint64_t a : addrs) args.push_back(hex(a));
  return parse_blocks(run_tool("/usr/bin/addr2line", args));
}

// The file:line lines llvm-symbolizer gives per address, or nothing when
// the tool is missing.
std::optional<std::map<uint64_t, Block>> llvm_locations(const std::string& object,
                                                        const std::vector<uint64_t>& addrs) {
  const std::string tool = "/usr/bin/llvm-symbolizer";
  if (!exists(tool) || addrs.empty()) return std::nullopt;
  std::vector<std::string> args = {"--obj=" + object};
  for (uint64_t a : addrs) args.push_back("0x" + hex(a));
  std::string out = run_tool(tool, args);
  std::map<uint64_t, Block> result;
  size_t at = 0;
  for (uint64_t a : addrs) {
    size_t end = out.find("\n\n", at);
    if (end == std::string::npos) end = out.size();
    std::istringstream group(out.substr(at, end - at));
    at = end + 2;
    std::string l;
    int k = 0;
    Block files;
    while (std::getline(group, l)) {
      if (l.empty()) continue;
      if (k++ % 2 == 1) files.push_back(l.substr(0, l.rfind(':')));  // drop the column
    }
    result[a] = files;
  }
  return result;
}

class Comparison {
 public:
  Comparison(const std::string& object, bool clang)
      : syms_(text_symbols(object, true)), mangled_(text_symbols(object, false)), clang_(clang) {}

  // Whether `ours` and `theirs` agree up to the intended differences; a
  // block whose files and lines differ goes to `disputed`.
  bool agree(uint64_t addr, const Block& ours, const Block& theirs, bool* disputed) const {
    *disputed = false;
    // addr2line found no line where we found frames: the second oracle
    // decides.
    const bool no_line = theirs.size() == 2 &&
                         (theirs[1] == "??:0" || (theirs[1].size() >= 2 &&
                                                  theirs[1].substr(theirs[1].size() - 2) == ":?"));
    if (no_line && ours.size() >= 2 && ours[1] != "??:0") {
      *disputed = true;
      return true;
    }
    if (ours.size() != theirs.size()) {
      // addr2line lists no inlined calls for objects built by Clang; the
      // second oracle decides there.
      *disputed = clang_;
      return clang_;
    }
    for (size_t k = 0; k < ours.size(); ++k) {
      const std::string& x = ours[k];
      const std::string& y = theirs[k];
      if (x == y) continue;
      if (k % 2 == 0) {
        if (symbol_names_at(addr).count(y) && !is_qualified(x)) continue;
        if (same_symbol_two_demanglers(addr, x, y)) continue;
        return false;
      }
      if (x == "??:0" && y.size() >= 2 && y.substr(y.size() - 2) == ":?") continue;
      *disputed = true;
    }
    return true;
  }

 private:
  // A name from a linkage name has a scope ("a::f") or a parameter list
  // ("f(int)") outside its template arguments; a plain name ("churn",
  // "operator()", "clamp_add<unsigned int>") has neither.
  static bool is_qualified(std::string name) {
    for (size_t at; (at = name.find("operator()")) != std::string::npos;) name.erase(at, 10);
    int depth = 0;
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c == '<') ++depth;
      if (c == '>' && depth > 0) --depth;
      if (depth == 0 && (c == '(' || (c == ':' && i + 1 < name.size() && name[i + 1] == ':'))) {
        return true;
      }
    }
    return false;
  }
  // The symbol's name is printed through the C++ run-time's demangler,
  // addr2line's through binutils' own, and the two differ in the
  // parentheses of a few expressions (a call of a template-id in a
  // decltype): `ours` is the run-time's rendering and `theirs` binutils'
  // of one symbol's mangled name at `addr`.
  bool same_symbol_two_demanglers(uint64_t addr, const std::string& ours,
                                  const std::string& theirs) const {
    const std::set<std::string> nm_names = symbol_names_at(addr);
    if (!nm_names.count(theirs)) return false;
    for (const Sym& s : mangled_) {
      if (!(s.start <= addr && addr < s.start + s.size)) continue;
      int status = 0;
      char* text = abi::__cxa_demangle(s.name.c_str(), nullptr, nullptr, &status);
      const bool same = status == 0 && ours == text;
      free(text);
      if (same) return true;
    }
    return false;
  }
  std::set<std::string> symbol_names_at(uint64_t addr) const {
    std::set<std::string> out;
    for (const Sym& s : syms_) {
      if (s.start <= addr && addr < s.start + s.size) out.insert(s.name);
    }
    return out;
  }
  std::vector<Sym> syms_;
  std::vector<Sym> mangled_;
  bool clang_;
};

// Whether Clang produced the object's debugging information.
bool built_by_clang(const std::string& object) {
  std::string info = run_tool("/usr/bin/readelf", {"--debug-dump=info", object});
  size_t at = info.find("DW_AT_producer");
  return at != std::string::npos && info.substr(at, 200).find("clang") != std::string::npos;
}

// Resolves `addrs` through `runner` and checks the answers against the
// oracles on `oracle_object`.
// `addrs.size() / max_disputed_share` addresses at most may need the second
// oracle.
void expect_agreement(const std::string& runner, const std::string& target,
                      const std::string& oracle_object, const std::vector<uint64_t>& addrs,
                      const std::vector<std::string>& pre = {}, size_t max_disputed_share = 10) {
  Blocks ours = resolve_with(runner, target, addrs, pre);
  Blocks theirs = addr2line(oracle_object, addrs);
  ASSERT_EQ(ours.size(), addrs.size());
  ASSERT_EQ(theirs.size(), addrs.size());
  const bool clang = built_by_clang(oracle_object);
  // addr2line misses the inlined calls in Clang's output: there the second
  // oracle settles most addresses.
  if (clang) max_disputed_share = 1;
  Comparison cmp(oracle_object, clang);
  std::vector<uint64_t> disputed;
  size_t mismatches = 0;
  size_t located = 0;
  for (uint64_t a : addrs) {
    bool dispute = false;
    const Block& o = ours[a];
    if (o.size() >= 2 && o[1] != "??:0") ++located;
    if (!cmp.agree(a, o, theirs[a], &dispute)) {
      if (++mismatches <= 5) {
        std::string text = "at 0x" + hex(a) + "\n  ours:";
        for (const auto& l : o) text += "\n    " + l;
        text += "\n  addr2line:";
        for (const auto& l : theirs[a]) text += "\n    " + l;
        ADD_FAILURE() << text;
      }
    } else if (dispute) {
      disputed.push_back(a);
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << addrs.size() << " addresses";
  // Most addresses must have a location, or the comparison proves little.
  EXPECT_GT(located, addrs.size() * 3 / 4);

  if (disputed.empty()) return;
  auto llvm = llvm_locations(oracle_object, disputed);
  ASSERT_TRUE(llvm.has_value()) << disputed.size()
                                << " addresses differ in files from addr2line and there is no "
                                   "llvm-symbolizer to settle them";
  size_t unsettled = 0;
  for (uint64_t a : disputed) {
    Block files;
    for (size_t k = 1; k < ours[a].size(); k += 2) files.push_back(ours[a][k]);
    // Line 0 is "no line": llvm-symbolizer still names the unit's file.
    Block theirs_files = (*llvm)[a];
    for (size_t k = 0; k < files.size() && k < theirs_files.size(); ++k) {
      const std::string& t = theirs_files[k];
      if (files[k] == "??:0" && t.size() >= 2 && t.substr(t.size() - 2) == ":0")
        theirs_files[k] = files[k];
    }
    if (files != theirs_files && ++unsettled <= 5) {
      ADD_FAILURE() << "at 0x" << hex(a) << " llvm-symbolizer disagrees with us too";
    }
  }
  EXPECT_EQ(unsettled, 0u);
  // The disputed rows are the exception.
  EXPECT_LE(disputed.size(), addrs.size() / max_disputed_share);
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/nolm-oracle-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string TARGET = nolm_test::fixture_path("symbolize_target");

void objcopy(const std::vector<std::string>& args) {
  run_tool("/usr/bin/objcopy", args);
}

// Whether a private mount namespace (for a private /usr/lib/debug) can be
// made here.
bool mount_namespaces() {
  nolm_test::RunOptions probe;
  probe.args = {"-m", "--", "/bin/true"};
  if (!exists("/usr/bin/unshare") || access("/usr/lib/debug", F_OK) != 0) return false;
  nolm_test::RunResult r = nolm_test::run_program("/usr/bin/unshare", probe);
  return r.exited() && r.exit_code() == 0;
}

// The unshare arguments that run `program` with /usr/lib/debug replaced by
// `debug_root`.
std::vector<std::string> with_debug_root(const std::string& debug_root,
                                         const std::string& program) {
  const std::string script =
      "mount --bind '" + debug_root + "' /usr/lib/debug && exec '" + program + "' \"$0\"";
  return {"-m", "--", "/bin/sh", "-c", script};
}

std::string build_id_of(const std::string& object) {
  std::string notes = run_tool("/usr/bin/readelf", {"-n", object});
  std::smatch m;
  EXPECT_TRUE(std::regex_search(notes, m, std::regex("Build ID: ([0-9a-f]+)"))) << object;
  return m.size() > 1 ? std::string(m[1]) : std::string();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

}  // namespace

TEST(SymbolizeOracle, AgreesWithAddr2lineOnTheLibrary) {
  std::vector<uint64_t> addrs = sample(text_symbols(NOLM_LIBRARY_FILE, false), 1200);
  ASSERT_GT(addrs.size(), 2000u);
  expect_agreement(TARGET, "lib", NOLM_LIBRARY_FILE, addrs);
}

TEST(SymbolizeOracle, AgreesWithAddr2lineOnAnOptimisedProgram) {
  std::vector<uint64_t> addrs = sample(text_symbols(TARGET, false), 1000);
  expect_agreement(TARGET, "self", TARGET, addrs);
  // Inlined calls are part of what was compared.
  Blocks ours = resolve_with(TARGET, "self", addrs);
  size_t inlined = 0;
  for (const auto& [a, b] : ours) inlined += b.size() > 2;
  EXPECT_GT(inlined, 5u);
}

TEST(SymbolizeOracle, ReadsDwarfVersion4) {
  const std::string target = nolm_test::fixture_path("symbolize_target_dwarf4");
  std::string info = run_tool("/usr/bin/readelf", {"--debug-dump=info", target});
  ASSERT_NE(info.find("Version:       4"), std::string::npos);
  expect_agreement(target, "self", target, sample(text_symbols(target, false), 1000));
}

TEST(SymbolizeOracle, ReadsSplitDwarfFromAPackageBesideTheProgram) {
  const std::string target = nolm_test::fixture_path("symbolize_target_split");
  if (access((target + ".dwp").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no llvm-dwp at configure time, so no package was made";
  }
  std::string info = run_tool("/usr/bin/readelf", {"--debug-dump=info", target});
  ASSERT_NE(info.find("DW_TAG_skeleton_unit"), std::string::npos);
  std::vector<uint64_t> addrs = sample(text_symbols(target, false), 1000);
  // addr2line 2.40 reads little of a package (most of its answers come from
  // the skeleton's line table alone), so here llvm-symbolizer settles most
  // addresses.
  expect_agreement(target, "self", target, addrs, {}, 1);
  // The function trees (and so the inlined calls) come from the package.
  Blocks ours = resolve_with(target, "self", addrs);
  size_t inlined = 0;
  for (const auto& [a, b] : ours) inlined += b.size() > 2;
  EXPECT_GT(inlined, 5u);
}

TEST(SymbolizeOracle, FollowsADebugLinkToAFileBesideTheProgram) {
  TempDir dir;
  const std::string debug = dir.path() + "/target.debug";
  const std::string stripped = dir.path() + "/target";
  objcopy({"--only-keep-debug", TARGET, debug});
  objcopy({"--strip-debug", "--add-gnu-debuglink=" + debug, TARGET, stripped});
  expect_agreement(stripped, "self", TARGET, sample(text_symbols(TARGET, false), 1000));
}

TEST(SymbolizeOracle, ReadsBothCompressedSectionForms) {
  TempDir dir;
  for (const std::string form : {"zlib-gabi", "zlib-gnu"}) {
    SCOPED_TRACE(form);
    const std::string copy = dir.path() + "/target-" + form;
    objcopy({"--compress-debug-sections=" + form, TARGET, copy});
    std::string sections = run_tool("/usr/bin/readelf", {"-S", "-W", copy});
    if (form == "zlib-gnu") {
      ASSERT_NE(sections.find(".zdebug_info"), std::string::npos);
    } else {
      ASSERT_NE(sections.find(" C "), std::string::npos);  // SHF_COMPRESSED
    }
    expect_agreement(copy, "self", TARGET, sample(text_symbols(TARGET, false), 1000));
  }
}

TEST(SymbolizeOracle, FindsADebugFileByBuildId) {
  // The debug file goes under a private /usr/lib/debug: a mount namespace
  // whose /usr/lib/debug is a temporary directory.
  if (!mount_namespaces()) {
    GTEST_SKIP() << "mount namespaces (or /usr/lib/debug) are not available here";
  }
  const std::string id = build_id_of(TARGET);
  ASSERT_GT(id.size(), 2u);
  TempDir dir;
  const std::string debug_root = dir.path() + "/debug";
  const std::string id_dir = debug_root + "/.build-id/" + id.substr(0, 2);
  ASSERT_EQ(system(("mkdir -p '" + id_dir + "'").c_str()), 0);
  objcopy({"--only-keep-debug", TARGET, id_dir + "/" + id.substr(2) + ".debug"});
  const std::string stripped = dir.path() + "/target";
  objcopy({"--strip-debug", TARGET, stripped});

  expect_agreement(stripped, "self", TARGET, sample(text_symbols(TARGET, false), 1000),
                   with_debug_root(debug_root, stripped));
}

TEST(SymbolizeOracle, FollowsReferencesIntoASupplementaryFile) {
  if (!exists("/usr/bin/dwz")) GTEST_SKIP() << "no dwz here (tools/bootstrap.sh test installs it)";
  // Two programs built against the library share many entries (the
  // library's types and inline functions); dwz moves those into one
  // supplementary file and points each debug file at it.
  TempDir dir;
  const std::string debug = dir.path() + "/target.debug";
  const std::string other = dir.path() + "/other.debug";
  const std::string common = dir.path() + "/common.debug";
  objcopy({"--only-keep-debug", TARGET, debug});
  objcopy({"--only-keep-debug", nolm_test::fixture_path("symbolize_cache"), other});
  // The name recorded is relative: addr2line looks for it beside the
  // debug file it reads.
  nolm_test::RunOptions dwz;
  dwz.args = {"-m", common, "-M", "common.debug", debug, other};
  nolm_test::RunResult made = nolm_test::run_program("/usr/bin/dwz", dwz);
  ASSERT_TRUE(made.exited()) << made.describe();
  // dwz 0.15 does not rewrite every producer's DWARF 5 (Clang's address
  // table, for one): then there is no such fixture to read.
  if (made.exit_code() != 0) GTEST_SKIP() << "dwz cannot rewrite these debug files: " << made.err;
  // The fixture is what it should be: names and abstract origins of the
  // inlined calls are in the supplementary file.
  std::string info = run_tool("/usr/bin/readelf", {"--debug-dump=info", debug});
  ASSERT_NE(info.find("DW_AT_abstract_origin: <alt 0x"), std::string::npos);
  ASSERT_NE(info.find("DW_AT_specification: <alt 0x"), std::string::npos);

  // The supplementary file is found by the name recorded in the debug file,
  // relative to the program's directory (as dwz wrote it, which addr2line,
  // the oracle, reads too), by an absolute name, and by its build id.
  const std::string common_id = build_id_of(common);
  ASSERT_EQ(common_id.size(), 40u);
  std::string id_bytes;
  for (size_t i = 0; i < common_id.size(); i += 2) {
    id_bytes.push_back(static_cast<char>(std::stoi(common_id.substr(i, 2), nullptr, 16)));
  }
  struct Case {
    const char* how;
    std::string recorded;  // empty: as dwz wrote it
    bool by_build_id;
  };
  const std::vector<Case> cases = {
      {"name relative to the program", "", false},
      {"absolute name", common, false},
      {"build id", "/nonexistent/common.debug", true},
  };
  // The program is small: every few bytes of each function, so that the
  // many inlined calls of the library's inline functions are all met.
  std::vector<uint64_t> addrs;
  for (const Sym& f : text_symbols(TARGET, false)) {
    for (uint64_t a = f.start; a < f.start + f.size; a += 7) addrs.push_back(a);
  }
  std::sort(addrs.begin(), addrs.end());
  addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
  ASSERT_GT(addrs.size(), 500u);
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.how);
    if (c.by_build_id && !mount_namespaces()) {
      GTEST_LOG_(INFO) << "mount namespaces are not available: the build-id case is skipped";
      continue;
    }
    std::string linked = debug;
    if (!c.recorded.empty()) {
      linked = dir.path() + "/target" + std::to_string(k) + ".debug";
      const std::string section = dir.path() + "/altlink" + std::to_string(k);
      write_file(section, c.recorded + std::string(1, '\0') + id_bytes);
      objcopy({"--update-section", ".gnu_debugaltlink=" + section, debug, linked});
    }
    const std::string stripped = dir.path() + "/target" + std::to_string(k);
    objcopy({"--strip-debug", "--add-gnu-debuglink=" + linked, TARGET, stripped});
    if (!c.by_build_id) {
      expect_agreement(stripped, "self", debug, addrs);
      continue;
    }
    const std::string debug_root = dir.path() + "/debug";
    const std::string id_dir = debug_root + "/.build-id/" + common_id.substr(0, 2);
    ASSERT_EQ(system(("mkdir -p '" + id_dir + "' && cp '" + common + "' '" + id_dir + "/" +
                      common_id.substr(2) + ".debug'")
                         .c_str()),
              0);
    expect_agreement(stripped, "self", debug, addrs, with_debug_root(debug_root, stripped));
  }
}

TEST(SymbolizeOracle, FallsBackToSymbolTableNamesWithoutDebugInformation) {
  TempDir dir;
  const std::string copy = dir.path() + "/target";
  objcopy({"--strip-debug", TARGET, copy});
  std::vector<Sym> syms = text_symbols(TARGET, true);
  std::vector<uint64_t> addrs;
  for (const Sym& s : syms) {
    addrs.push_back(s.start);
    addrs.push_back(s.start + s.size / 2);
    // One past the last byte still belongs to the symbol: the end is
    // inclusive.
    addrs.push_back(s.start + s.size);
  }
  std::sort(addrs.begin(), addrs.end());
  addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
  Blocks ours = resolve_with(copy, "self", addrs);
  size_t named = 0;
  size_t past_end = 0;
  for (uint64_t a : addrs) {
    const Block& b = ours[a];
    ASSERT_EQ(b.size(), 2u) << "at 0x" << hex(a);
    EXPECT_EQ(b[1], "??:0") << "no file or line without debug information";
    // The symbols with the highest start at or below the address whose
    // inclusive end reaches it (aliases share a start).
    uint64_t best = 0;
    for (const Sym& t : syms) {
      if (t.start <= a && a <= t.start + t.size) best = std::max(best, t.start);
    }
    std::set<std::string> names;
    bool only_past_end = true;
    for (const Sym& t : syms) {
      if (t.start == best && a <= t.start + t.size) {
        names.insert(t.name);
        only_past_end = only_past_end && a == t.start + t.size;
      }
    }
    if (names.count(b[0])) {
      ++named;
      if (only_past_end) ++past_end;
    }
  }
  // Symbols nm leaves out (size 0) may take a few addresses.
  EXPECT_GT(named, addrs.size() * 9 / 10);
  EXPECT_GT(past_end, 0u);
}
