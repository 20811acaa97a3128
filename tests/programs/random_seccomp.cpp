// Fixture: the random-seed paths under a seccomp filter that answers
// getrandom(2) with chosen errors.
//
//   random_seccomp [RULE...] -- ACTION...
//
// Rules, applied before any action:
//   F=ERR             getrandom with flags F fails with ERR (EINVAL, EAGAIN,
//                     ENOSYS, EPERM, EIO); "*=ERR" for any flags. These go
//                     into a seccomp filter the program installs on itself,
//                     so the kernel gives the answer.
//   cap=N             each getrandom asks the kernel for at most N bytes
//   pattern           bytes returned by getrandom are replaced by 0, 1, 2, ...
//   deny-open=PATH    opening PATH fails with EACCES
//   null=PATH         opening PATH opens /dev/null instead
//   poll=N            poll(2) returns N without waiting
// Actions:
//   keys              hashmap_random_keys, prints "keys"
//   keys-hex          the same, printing both keys in hex
//   secure N          fills N bytes in secure mode
//   insecure N        fills N bytes in insecure mode
//   empty-secure      an empty buffer in secure mode, prints "empty"
//   empty-insecure    the same in insecure mode
//   clear-flag        clears GETRANDOM_AVAILABLE
// and finally prints the three flags.
//
// The program's own getrandom, open, open64 and poll (found before the C
// library's) log each call the library makes on descriptor 1:
//   "getrandom <len> <flags> -> <count or error name>", "open <path>"
//   (for /dev/ paths), "poll".
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/random/linux.h"

namespace {

size_t cap = 0;
bool pattern = false;
unsigned char next_pattern = 0;
std::string deny_open;
std::string null_open;
int poll_answer = -1;  // -1: the real poll
bool started = false;  // the start-up's own poll of descriptors 0-2 is not logged

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

const char* error_name(int e) {
  switch (e) {
    case EINVAL:
      return "EINVAL";
    case EAGAIN:
      return "EAGAIN";
    case ENOSYS:
      return "ENOSYS";
    case EPERM:
      return "EPERM";
    case EIO:
      return "EIO";
    case EINTR:
      return "EINTR";
    default:
      return "other";
  }
}

int error_number(const std::string& name) {
  for (int e : {EINVAL, EAGAIN, ENOSYS, EPERM, EIO})
    if (name == error_name(e)) return e;
  say("unknown error name " + name + "\n");
  exit(2);
}

int open_impl(const char* path, int flags, mode_t mode) {
  if (strncmp(path, "/dev/", 5) == 0) say(std::string("open ") + path + "\n");
  if (deny_open == path) {
    errno = EACCES;
    return -1;
  }
  if (null_open == path) path = "/dev/null";
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

struct Rule {
  bool any;
  unsigned flags;
  int error;
};

void install_filter(const std::vector<Rule>& rules) {
  std::vector<sock_filter> prog = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The flags argument; its low 32 bits come first.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
  };
  for (const Rule& r : rules) {
    const unsigned ret = SECCOMP_RET_ERRNO | (static_cast<unsigned>(r.error) & SECCOMP_RET_DATA);
    if (r.any) {
      prog.push_back(BPF_STMT(BPF_RET | BPF_K, ret));
    } else {
      prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.flags, 0, 1));
      prog.push_back(BPF_STMT(BPF_RET | BPF_K, ret));
    }
  }
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog fprog = {static_cast<unsigned short>(prog.size()), prog.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) {
    say(std::string("seccomp: ") + strerror(errno) + "\n");
    exit(3);
  }
}

std::string hex(unsigned long long v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%016llx", v);
  return buf;
}

int run() {
  namespace random = nolm::std::sys::random::linux;
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  started = true;
  size_t i = 1;
  std::vector<Rule> rules;
  for (; argv[i] != nullptr && strcmp(argv[i], "--") != 0; ++i) {
    const std::string rule = argv[i];
    const size_t eq = rule.find('=');
    const std::string key = rule.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : rule.substr(eq + 1);
    if (key == "cap")
      cap = strtoul(value.c_str(), nullptr, 10);
    else if (key == "pattern")
      pattern = true;
    else if (key == "deny-open")
      deny_open = value;
    else if (key == "null")
      null_open = value;
    else if (key == "poll")
      poll_answer = atoi(value.c_str());
    else if (key == "*")
      rules.push_back({true, 0, error_number(value)});
    else
      rules.push_back(
          {false, static_cast<unsigned>(strtoul(key.c_str(), nullptr, 10)), error_number(value)});
  }
  if (!rules.empty()) install_filter(rules);

  if (argv[i] != nullptr) ++i;
  for (; argv[i] != nullptr; ++i) {
    const std::string action = argv[i];
    if (action == "keys" || action == "keys-hex") {
      const auto keys = random::hashmap_random_keys();
      say(action == "keys" ? "keys\n" : "keys " + hex(keys.k0) + " " + hex(keys.k1) + "\n");
    } else if (action == "secure" || action == "insecure") {
      const size_t n = strtoul(argv[++i], nullptr, 10);
      std::vector<unsigned char> buf(n);
      random::getrandom(nolm::Slice<nolm::u8>(buf.data(), n), action == "insecure");
      say(action + " " + std::to_string(n) + "\n");
    } else if (action == "empty-secure" || action == "empty-insecure") {
      random::getrandom(nolm::Slice<nolm::u8>(), action == "empty-insecure");
      say("empty\n");
    } else if (action == "clear-flag") {
      random::GETRANDOM_AVAILABLE.store(false);
    } else {
      say("unknown action " + action + "\n");
      return 2;
    }
  }
  say("flags getrandom=" + std::to_string(random::GETRANDOM_AVAILABLE.load()) +
      " insecure=" + std::to_string(random::GRND_INSECURE_AVAILABLE.load()) +
      " ready=" + std::to_string(random::URANDOM_READY.load()) + "\n");
  return 0;
}

}  // namespace

extern "C" ssize_t getrandom(void* buf, size_t len, unsigned flags) {
  const size_t asked = cap != 0 && len > cap ? cap : len;
  const long r = syscall(SYS_getrandom, buf, asked, flags);
  const int e = errno;
  if (r > 0 && pattern)
    for (long k = 0; k < r; ++k) static_cast<unsigned char*>(buf)[k] = next_pattern++;
  say("getrandom " + std::to_string(len) + " " + std::to_string(flags) + " -> " +
      (r < 0 ? std::string(error_name(e)) : std::to_string(r)) + "\n");
  errno = e;
  return r;
}

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return open_impl(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return open_impl(path, flags, mode);
}

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
  if (started) say("poll\n");
  if (poll_answer >= 0) return poll_answer;
  return static_cast<int>(syscall(SYS_poll, fds, n, timeout));
}

NOLM_MAIN(run)
