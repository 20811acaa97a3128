// Processes: a two-command pipeline, a collected output, a killed child
// and a program that does not exist.
#include "lang/prelude.h"
#include "std/src/process.h"

namespace {

using nolm::std::process::Child;
using nolm::std::process::Command;
using nolm::std::process::Output;
using nolm::std::process::Stdio;

nolm::String lossy(const nolm::Vec<nolm::u8>& bytes) {
  return nolm::String::from_utf8_lossy(bytes.as_slice()).into_owned();
}

int run() {
  // ls /usr/include | sort -r | the first lines of the result.
  Child ls = Command::new_("ls").arg("/usr/include").stdout(Stdio::piped()).spawn().unwrap();
  Output sorted = Command::new_("sort")
                      .arg("-r")
                      .stdin(Stdio::from(std::move(*ls.stdout.take())))
                      .output()
                      .unwrap();
  NOLM_PRINTLN("ls: {}", ls.wait().unwrap());
  NOLM_PRINTLN("sort: {}, {} bytes", sorted.status, sorted.stdout.len());
  nolm::String listing = lossy(sorted.stdout);
  nolm::usize shown = 0;
  nolm::usize start = 0;
  nolm::Str all = listing.as_str();
  for (nolm::usize i = 0; i < all.len && shown < 3; ++i) {
    if (all.ptr[i] != '\n') continue;
    NOLM_PRINTLN("  {}", nolm::Str(all.ptr + start, i - start));
    start = i + 1;
    ++shown;
  }

  // One collected output, printed whole in its Debug form.
  Output echo = Command::new_("echo").arg("hello from a child").output().unwrap();
  NOLM_PRINTLN("{:?}", echo);

  // A child that is killed.
  Child sleeper = Command::new_("sleep").arg("30").spawn().unwrap();
  sleeper.kill().unwrap();
  NOLM_PRINTLN("sleep 30, killed: {}", sleeper.wait().unwrap());

  // A program that is not there.
  auto missing = Command::new_("no-such-program-here").status();
  if (missing.is_err()) NOLM_PRINTLN("no-such-program-here: {}", missing.error());

  NOLM_PRINTLN("{:?}", Command::new_("ls").arg("-l").current_dir("/tmp").env("LC_ALL", "C"));
  return 0;
}

}  // namespace

NOLM_MAIN(run)
