// Fixture: process descriptors made unavailable. A seccomp filter makes
// pidfd_open and pidfd_send_signal fail with ENOSYS for this process and
// its children; then children are started asking for a descriptor, first
// on the spawn path, then (with a user id) on the fork path. For each the
// program prints
//   <path> <pidfd() result> <exit status>
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "lang/prelude.h"
#include "std/src/process.h"

namespace {

bool block_pidfd_calls() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 434, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 424, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

void run(const char* label, nolm::std::process::Command cmd) {
  nolm::std::process::Child child = cmd.spawn().unwrap();
  auto fd = child.pidfd();
  nolm::String text =
      fd.is_ok() ? NOLM_FORMAT("fd {}", fd.value().as_raw_fd()) : NOLM_FORMAT("{}", fd.error());
  nolm::String status = NOLM_FORMAT("{}", child.wait().unwrap());
  printf("%s %.*s %.*s\n", label, int(text.len()), text.as_str().ptr, int(status.len()),
         status.as_str().ptr);
  fflush(stdout);
}

}  // namespace

int main() {
  if (!block_pidfd_calls()) {
    printf("seccomp unavailable\n");
    return 0;
  }
  using nolm::std::process::Command;
  // proc_child sits beside this program.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;
  nolm::std::path::PathBuf child =
      nolm::std::path::Path(nolm::Str::from_cstr(self)).with_file_name("proc_child");
  run("spawn", Command::new_(child.as_os_str()).arg("exit").arg("3").create_pidfd(true));
  run("fork",
      Command::new_(child.as_os_str()).arg("exit").arg("4").create_pidfd(true).uid(getuid()));
  return 0;
}
