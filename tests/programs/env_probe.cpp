// The environment and arguments as a program started through the library's
// entry sees them. The first argument picks what to print:
//
//   vars      Debug of the environment snapshot
//   args      each argument's text (`args()`), front to back
//   args_back the same from the back
//   exe       the path of the executable
//   home      the home directory, or "none"
#include <unistd.h>

#include "lang/prelude.h"
#include "std/src/env.h"

namespace {

namespace env = nolm::std::env;

void say(const nolm::alloc::string::String& s) {
  (void)!write(1, s.as_str().ptr, s.len());
  (void)!write(1, "\n", 1);
}

int run() {
  env::ArgsOs all = env::args_os();
  all.next();
  auto mode = all.next();
  if (mode.is_none()) return 2;
  const nolm::std::ffi::OsStr m = mode->as_os_str();
  if (m == nolm::Str("vars")) {
    say(NOLM_FORMAT("{:?}", env::vars_os()));
  } else if (m == nolm::Str("args")) {
    env::Args a = env::args();
    for (auto s = a.next(); s.is_some(); s = a.next()) say(*s);
  } else if (m == nolm::Str("args_back")) {
    env::Args a = env::args();
    for (auto s = a.next_back(); s.is_some(); s = a.next_back()) say(*s);
  } else if (m == nolm::Str("exe")) {
    say(NOLM_FORMAT("{}", env::current_exe().unwrap().as_path().display()));
  } else if (m == nolm::Str("home")) {
    auto home = env::home_dir();
    say(home.is_some() ? NOLM_FORMAT("{}", home->as_path().display()) : NOLM_FORMAT("none"));
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

NOLM_MAIN(run)
