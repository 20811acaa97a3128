// Fixture: the SIGPIPE disposition a child starts with when the parent
// program chose a SIGPIPE mode of its own (here: ignore). The program
// starts proc_child on the spawn path and on the fork path (with a user
// id) and prints what each child reports, "spawn <disposition>" and
// "fork <disposition>".
#include <unistd.h>

#include "lang/prelude.h"
#include "std/src/process.h"

namespace {

int run() {
  using nolm::std::process::Command;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;
  nolm::std::path::PathBuf child =
      nolm::std::path::Path(nolm::Str::from_cstr(self)).with_file_name("proc_child");
  auto spawn = Command::new_(child.as_os_str()).arg("sigpipe").output().unwrap();
  auto fork = Command::new_(child.as_os_str()).arg("sigpipe").uid(getuid()).output().unwrap();
  NOLM_PRINT("spawn {}", nolm::Str(reinterpret_cast<const char*>(spawn.stdout.as_slice().ptr),
                                   spawn.stdout.len()));
  NOLM_PRINT("fork {}", nolm::Str(reinterpret_cast<const char*>(fork.stdout.as_slice().ptr),
                                  fork.stdout.len()));
  return 0;
}

}  // namespace

// Mode 2: the program ignores SIGPIPE by its own choice.
NOLM_MAIN_WITH_SIGPIPE(run, 2)
