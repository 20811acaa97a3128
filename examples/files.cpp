// files: builds a small tree in a temporary directory, lists it with types
// and sizes, copies a file, prints a Metadata and a File in their debug
// forms, and removes the tree.
#include <unistd.h>

#include <utility>

#include "lang/prelude.h"
#include "std/src/env.h"
#include "std/src/fs.h"
#include "std/src/os/unix/fs.h"

using nolm::Str;
namespace fs = nolm::std::fs;
namespace path = nolm::std::path;

static void list(path::Path dir, int depth) {
  auto entries = fs::read_dir(dir).unwrap();
  for (auto& item : entries) {
    fs::DirEntry entry = std::move(item).unwrap();
    fs::FileType t = entry.file_type().unwrap();
    Str kind = t.is_dir() ? Str("dir ") : t.is_symlink() ? Str("link") : Str("file");
    auto meta = entry.metadata().unwrap();
    for (int i = 0; i < depth; ++i) NOLM_PRINT("  ");
    NOLM_PRINTLN("{} {:>6}  {}", kind, meta.len(), entry.file_name().as_os_str().display());
    if (t.is_dir()) list(entry.path().as_path(), depth + 1);
  }
}

static int run() {
  // The process id keeps simultaneous runs from sharing a directory.
  path::PathBuf root = nolm::std::env::temp_dir().as_path().join(
      path::Path(NOLM_FORMAT("nolm-files-example-{}", ::getpid()).as_str()));
  path::Path r = root.as_path();
  // Creates docs and notes together; the writes below need both parents to exist.
  fs::create_dir_all(r.join("docs/notes").as_path()).unwrap();
  fs::write(r.join("docs/readme.txt").as_path(), Str("A small tree made by the files example.\n"))
      .unwrap();
  fs::write(r.join("docs/notes/todo.txt").as_path(), Str("1. list\n2. copy\n3. remove\n")).unwrap();
  // A relative link target resolves from the link's own directory, here the root, so it reaches
  // docs/readme.txt.
  nolm::std::os::unix::fs::symlink("docs/readme.txt", r.join("readme").as_path()).unwrap();

  NOLM_PRINTLN("tree at {}:", r.display());
  list(r, 1);

  // Copying after the listing keeps copy.txt out of the printed tree.
  nolm::u64 copied =
      fs::copy(r.join("docs/readme.txt").as_path(), r.join("copy.txt").as_path()).unwrap();
  NOLM_PRINTLN("copied {} bytes: {:?}", copied,
               fs::read_to_string(r.join("copy.txt").as_path()).unwrap());

  NOLM_PRINTLN("{:?}", fs::metadata(r.join("copy.txt").as_path()).unwrap());
  fs::File file = fs::File::open(r.join("copy.txt").as_path()).unwrap();
  NOLM_PRINTLN("{:?}", file);
  NOLM_PRINTLN("{:?}", file.metadata().unwrap().permissions());

  fs::remove_dir_all(r).unwrap();
  NOLM_PRINTLN("removed; exists: {}", fs::exists(r).unwrap());
  return 0;
}

NOLM_MAIN(run)
