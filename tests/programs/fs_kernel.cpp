// Fixture: the file layer on a kernel that lacks features, simulated.
//
// The program defines its own `statx`, `copy_file_range` and `sendfile64`,
// which the library's calls resolve to (an executable's definitions come
// first in symbol lookup). Each counts its calls and answers as the mode
// says; otherwise it passes the call to the kernel.
//
//   fs_kernel statx-enosys <dir>   statx always fails with ENOSYS
//   fs_kernel statx-size0 <dir>    statx reports every size as 0 (as a
//                                  special file does)
//   fs_kernel cfr-enosys <dir>     copy_file_range always fails with ENOSYS
//   fs_kernel cfr-exdev <dir>      copy_file_range always fails with EXDEV
//   fs_kernel cfr-late <dir>       copy_file_range moves 5 bytes, then EINVAL
//   fs_kernel cfr-probe-ok <dir>   copy_file_range fails with ENOSYS, but
//                                  the probe on descriptor -1 "succeeds"
//   fs_kernel sendfile-late <dir>  copy_file_range EXDEV; sendfile moves 5
//                                  bytes, then EINVAL
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/fs.h"
#include "std/src/sys/pal/unix/kernel_copy.h"

namespace {

std::string mode;
int statx_calls = 0;
int cfr_calls = 0;
int sendfile_calls = 0;

}  // namespace

extern "C" int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* buf) {
  ++statx_calls;
  if (mode == "statx-enosys") {
    errno = ENOSYS;
    return -1;
  }
  int r = static_cast<int>(syscall(SYS_statx, dirfd, path, flags, mask, buf));
  if (r == 0 && mode == "statx-size0") buf->stx_size = 0;  // a probe (null buffer) fails
  return r;
}

extern "C" ssize_t copy_file_range(int in, off64_t* in_off, int out, off64_t* out_off, size_t len,
                                   unsigned flags) {
  ++cfr_calls;
  if (mode == "cfr-enosys") {
    errno = ENOSYS;
    return -1;
  }
  if (mode == "cfr-probe-ok") {
    if (in == -1) return 0;
    errno = ENOSYS;
    return -1;
  }
  if (mode == "cfr-exdev" || mode == "sendfile-late") {
    errno = EXDEV;
    return -1;
  }
  if (mode == "cfr-late") {
    if (cfr_calls == 1)
      return syscall(SYS_copy_file_range, in, in_off, out, out_off, size_t(5), flags);
    errno = EINVAL;
    return -1;
  }
  return syscall(SYS_copy_file_range, in, in_off, out, out_off, len, flags);
}

extern "C" ssize_t sendfile64(int out, int in, off64_t* off, size_t count) {
  ++sendfile_calls;
  if (mode == "sendfile-late") {
    if (sendfile_calls == 1) return syscall(SYS_sendfile, out, in, off, size_t(5));
    errno = EINVAL;
    return -1;
  }
  return syscall(SYS_sendfile, out, in, off, count);
}

namespace {

namespace fs = nolm::std::fs;
namespace kc = nolm::std::sys::pal::unix::kernel_copy;

nolm::std::path::Path P(const std::string& s) {
  return nolm::std::path::Path(nolm::Str(s.data(), s.size()));
}

std::string slurp(const std::string& p) {
  std::string out;
  FILE* f = fopen(p.c_str(), "rb");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

void copy_twice(const std::string& dir) {
  const std::string content = "the contents of the source file\n";
  FILE* f = fopen((dir + "/src").c_str(), "wb");
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
  for (int i = 0; i < 2; ++i) {
    auto r = fs::copy(P(dir + "/src"), P(dir + "/dst"));
    if (r.is_ok()) {
      printf("copy %d: %llu bytes, same %d, cfr calls %d, state %d\n", i,
             static_cast<unsigned long long>(r.value()), slurp(dir + "/dst") == content, cfr_calls,
             kc::HAS_COPY_FILE_RANGE.load());
    } else {
      nolm::std::io::Error e = static_cast<decltype(r)&&>(r).error();
      printf("copy %d: error %d, cfr calls %d, sendfile calls %d, dst size %zu\n", i,
             e.raw_os_error().is_some() ? *e.raw_os_error() : -1, cfr_calls, sendfile_calls,
             slurp(dir + "/dst").size());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  mode = argv[1];
  const std::string dir = argv[2];
  if (mode == "statx-enosys") {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return 3;
    for (int i = 0; i < 3; ++i) {
      auto m = fs::metadata(P(dir)).unwrap();
      printf("metadata %d: statx calls %d, state %d, ino ok %d, is_dir %d\n", i, statx_calls,
             nolm::std::sys::fs::unix::STATX_SAVED_STATE.load(), m.ino() == st.st_ino, m.is_dir());
    }
    auto created = fs::metadata(P(dir)).unwrap().created();
    std::string text;
    if (created.is_err()) {
      nolm::std::io::Error e = static_cast<decltype(created)&&>(created).error();
      auto s = NOLM_FORMAT("{}", e);
      text.assign(s.as_str().data(), s.as_str().size());
    }
    printf("created: %s\n", text.c_str());
    printf("statx calls %d\n", statx_calls);
    return 0;
  }
  if (mode == "statx-size0") {
    auto f = fs::File::create_new(P(dir + "/ten")).unwrap();
    f.write_all(nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>("0123456789"), 10))
        .unwrap();
    f.seek(nolm::std::io::SeekFrom::Start(3)).unwrap();
    const unsigned long long len = f.stream_len().unwrap();
    const unsigned long long pos = f.stream_position().unwrap();
    printf("len %llu, position %llu\n", len, pos);
    return 0;
  }
  copy_twice(dir);
  return 0;
}
