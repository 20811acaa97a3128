// paths_env: the program's arguments, a few environment variables, its
// directories, and what a handful of paths decompose into.
#include "lang/prelude.h"
#include "std/src/env.h"
#include "std/src/path.h"

using nolm::Str;
using nolm::usize;
namespace env = nolm::std::env;
namespace path = nolm::std::path;

// Parent, name, stem and extension are options and the normalized form is a result, so each is
// tested before its value is read; a path lacking one still prints every row.
static void show_path(path::Path p) {
  NOLM_PRINTLN("{:?}", p);
  NOLM_PRINTLN("    components  {:?}", p.components());
  auto parent = p.parent();
  if (parent.is_some()) {
    NOLM_PRINTLN("    parent      {:?}", *parent);
  } else {
    NOLM_PRINTLN("    parent      (none)");
  }
  auto name = p.file_name();
  auto stem = p.file_stem();
  auto ext = p.extension();
  // Both arms are formatted to a string first, since `?:` needs one common type; the outer `{}`
  // then adds no second pair of quotes.
  NOLM_PRINTLN("    file name   {}",
               name.is_some() ? NOLM_FORMAT("{:?}", *name) : NOLM_FORMAT("(none)"));
  NOLM_PRINTLN("    stem        {}",
               stem.is_some() ? NOLM_FORMAT("{:?}", *stem) : NOLM_FORMAT("(none)"));
  NOLM_PRINTLN("    extension   {}",
               ext.is_some() ? NOLM_FORMAT("{:?}", *ext) : NOLM_FORMAT("(none)"));
  auto normal = p.normalize_lexically();
  if (normal.is_ok()) {
    NOLM_PRINTLN("    normalized  {:?}", normal.value());
  } else {
    NOLM_PRINTLN("    normalized  error: {}", normal.error());
  }
}

static int run() {
  NOLM_PRINTLN("arguments: {:?}", env::args_os());
  const Str names[] = {"HOME", "PATH", "TMPDIR", "NOLM_BACKTRACE"};
  for (Str name : names) {
    auto value = env::var_os(name);
    if (value.is_some()) {
      NOLM_PRINTLN("{} = {:?}", name, *value);
    } else {
      NOLM_PRINTLN("{} is not set", name);
    }
  }
  auto path_list = env::var_os("PATH");
  if (path_list.is_some()) {
    // Counting drains the splitter: one is added per entry yielded, without comparing entries, so
    // repeats count again.
    env::SplitPaths dirs = env::split_paths(*path_list);
    usize count = 0;
    for (auto d = dirs.next(); d.is_some(); d = dirs.next()) ++count;
    NOLM_PRINTLN("PATH holds {} directories", count);
  }

  // A failed lookup here, or for the home directory and executable below, just drops its line; the
  // run continues.
  auto cwd = env::current_dir();
  if (cwd.is_ok()) NOLM_PRINTLN("current directory: {}", cwd.value().as_path().display());
  auto home = env::home_dir();
  if (home.is_some()) NOLM_PRINTLN("home directory: {}", home->as_path().display());
  NOLM_PRINTLN("temporary directory: {}", env::temp_dir().as_path().display());
  auto exe = env::current_exe();
  if (exe.is_ok()) NOLM_PRINTLN("this program: {}", exe.value().as_path().display());

  // In the last sample the first `..` cancels `a` and the second has nothing left to cancel.
  const path::Path samples[] = {
      "/usr//./lib/libc.so.6", "./src/../README.md", "archive.tar.gz", ".bashrc", "/", "a/../../b"};
  for (path::Path p : samples) show_path(p);

  // Order matters, as each step edits the last component: "/var/log/app", then
  // "/var/log/service.log", then "/var/log/service.1". Without the push, `set_file_name` would
  // replace "log".
  path::PathBuf built = path::PathBuf::from(Str("/var/log"));
  built.push("app");
  built.set_file_name("service.log");
  built.set_extension("1");
  NOLM_PRINTLN("built: {}", built.as_path().display());
  auto rel = path::absolute("notes/today.txt");
  if (rel.is_ok()) NOLM_PRINTLN("absolute: {}", rel.value().as_path().display());
  return 0;
}

NOLM_MAIN(run)
