// A fresh directory under temp_dir() for one test, removed (with what the
// test left in it) when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "std/src/env.h"

namespace nolm_test {

class TempDir {
 public:
  TempDir() {
    nolm::std::path::PathBuf base = nolm::std::env::temp_dir();
    auto bytes = base.as_os_str().as_bytes();
    std::string tmpl(reinterpret_cast<const char*>(bytes.ptr), bytes.len);
    tmpl += "/nolm-fs-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) ::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& str() const { return path_; }
  // `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline nolm::std::path::Path P(const std::string& s) {
  return nolm::std::path::Path(nolm::Str(s.data(), s.size()));
}

}  // namespace nolm_test
