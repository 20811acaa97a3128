// Helpers shared by the Unix-domain socket tests: a fresh temporary
// directory per test (removed with its socket files at the end), the
// number of open descriptors, and text of values.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "std/src/os/unix/net/mod.h"
#include "support/string_writer.h"
#include "support/text.h"

namespace nolm_test::unix_net {

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nolm-unix-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    if (path_.empty()) return;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline nolm::std::path::Path as_path(const std::string& s) {
  return nolm::std::path::Path(nolm::std::ffi::OsStr::from_bytes(
      nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(s.data()), s.size())));
}

inline nolm::Slice<const nolm::u8> bytes(const std::string& s) {
  return nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(s.data()), s.size());
}
inline nolm::Slice<nolm::u8> mut_bytes(std::string& s) {
  return nolm::Slice<nolm::u8>(reinterpret_cast<nolm::u8*>(s.data()), s.size());
}
using nolm_test::text;

// The descriptors open in this process, as the kernel lists them.
inline int open_fd_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n - 1;  // the directory stream's own descriptor
}

inline bool cloexec(int fd) {
  return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

template <class T>
std::string debug(const T& v) {
  return NOLM_TEST_FORMAT("{:?}", v);
}

template <class T>
std::string error_text(const nolm::std::io::Result<T>& r) {
  return r.is_err() ? NOLM_TEST_FORMAT("{}", r.error()) : std::string("<ok>");
}

}  // namespace nolm_test::unix_net
