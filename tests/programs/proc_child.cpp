// Fixture: a child for the process tests. It uses only the C library, so
// what it reports is what the kernel gave it. The first argument picks:
//
//   args ...     each argument (argv[0] included), one per line
//   env          each environment entry, one per line
//   cwd          the working directory
//   fds          the open descriptors (from /proc/self/fd), one per line
//   sigpipe      "default" or "ignore": the SIGPIPE disposition
//   ids          "uid gid pgid sid" of the process
//   exit N       exits with code N
//   signal N     raises signal N (its default action)
//   cat          copies stdin to stdout
//   flood N      writes N bytes to stdout and N to stderr, interleaved in
//                4096-byte chunks; byte i of stdout is 'a' + i % 26, of
//                stderr 'A' + i % 26
//   stdout TEXT  writes TEXT to stdout, nothing else
//   sleep        waits for a signal
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

namespace {

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) _exit(3);
    p += w;
    n -= size_t(w);
  }
}

void flood(size_t n) {
  char out[4096];
  char err[4096];
  for (size_t done = 0; done < n;) {
    size_t chunk = n - done < sizeof out ? n - done : sizeof out;
    for (size_t i = 0; i < chunk; ++i) {
      out[i] = char('a' + (done + i) % 26);
      err[i] = char('A' + (done + i) % 26);
    }
    write_all(1, out, chunk);
    write_all(2, err, chunk);
    done += chunk;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];
  if (strcmp(mode, "args") == 0) {
    for (int i = 0; i < argc; ++i) printf("%s\n", argv[i]);
  } else if (strcmp(mode, "env") == 0) {
    for (char** e = environ; *e != nullptr; ++e) printf("%s\n", *e);
  } else if (strcmp(mode, "cwd") == 0) {
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) return 3;
    printf("%s\n", buf);
  } else if (strcmp(mode, "fds") == 0) {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return 3;
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (atoi(e->d_name) == own) continue;
      printf("%s\n", e->d_name);
    }
    closedir(d);
  } else if (strcmp(mode, "sigpipe") == 0) {
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    printf("%s\n", sa.sa_handler == SIG_IGN   ? "ignore"
                   : sa.sa_handler == SIG_DFL ? "default"
                                              : "handler");
  } else if (strcmp(mode, "ids") == 0) {
    printf("%d %d %d %d\n", int(getuid()), int(getgid()), int(getpgid(0)), int(getsid(0)));
  } else if (strcmp(mode, "exit") == 0 && argc == 3) {
    return atoi(argv[2]);
  } else if (strcmp(mode, "signal") == 0 && argc == 3) {
    int sig = atoi(argv[2]);
    signal(sig, SIG_DFL);
    raise(sig);
    return 4;
  } else if (strcmp(mode, "cat") == 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) break;
      write_all(1, buf, size_t(n));
    }
  } else if (strcmp(mode, "flood") == 0 && argc == 3) {
    flood(size_t(strtoull(argv[2], nullptr, 10)));
  } else if (strcmp(mode, "stdout") == 0 && argc == 3) {
    write_all(1, argv[2], strlen(argv[2]));
  } else if (strcmp(mode, "sleep") == 0) {
    for (;;) pause();
  } else {
    return 2;
  }
  return 0;
}
