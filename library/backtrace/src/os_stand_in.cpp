/*
 * Asks the operating system about paths, environment variables and open files, and reduces a
 * failed call to none or false, so callers get no error code. Paths and names arrive as byte
 * slices and pass through run_with_cstr, which supplies the C string the library calls take.
 * Results come back as owned bytes, plain values or an owning descriptor, and no state is kept
 * between calls.
 */
#include "backtrace/src/os_stand_in.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "std/src/sys/pal/common/small_c_string.h"

namespace nolm::std::backtrace_engine::os_stand_in {

using sys::pal::common::small_c_string::run_with_cstr;

namespace {

Vec<u8> bytes_of(const char* s) {
  return Vec<u8>::from(Slice<const u8>(reinterpret_cast<const u8*>(s), ::strlen(s)));
}

// stat follows symbolic links, so is_dir and is_regular_file judge the link's target. The closure
// fills st, which is read only once r shows success.
Option<struct stat> stat_of(Slice<const u8> path) {
  struct stat st;
  auto r = run_with_cstr(path, [&](alloc::ffi::CStr c) -> io::Result<Unit> {
    if (::stat(c.as_ptr(), &st) != 0) return Err(io::Error::last_os_error());
    return Ok(Unit{});
  });
  if (r.is_err()) return None;
  return st;
}

}  // namespace

Option<Vec<u8>> current_dir() {
  // Grows the buffer until the path fits, as getcwd reports ERANGE.
  Vec<u8> buf = Vec<u8>::with_capacity(512);
  for (int i = 0; i < 16; ++i) {
    if (::getcwd(reinterpret_cast<char*>(buf.data()), buf.capacity()) != nullptr) {
      // getcwd wrote straight into the buffer, so the length is still 0 until it is set here,
      // without the terminator.
      buf.set_len(::strlen(reinterpret_cast<const char*>(buf.data())));
      return buf;
    }
    if (errno != ERANGE) return None;
    // The room at least doubles each round (512, 1024, 2048 and so on), and the loop gives up
    // after 16 tries.
    buf.reserve(buf.capacity() * 2);
  }
  return None;
}

Option<Vec<u8>> var_os(Slice<const u8> name) {
  // The runtime's own switch (the panic hook's backtrace style) reads the
  // environment the same way.
  const char* value = nullptr;
  auto r = run_with_cstr(name, [&](alloc::ffi::CStr c) -> io::Result<Unit> {
    value = ::getenv(c.as_ptr());
    return Ok(Unit{});
  });
  if (r.is_err() || value == nullptr) return None;
  return bytes_of(value);
}

Option<Vec<u8>> current_exe() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminator and cuts a long path without an error, so a completely filled
  // buffer counts as failure.
  if (n <= 0 || static_cast<usize>(n) >= sizeof buf) return None;
  return Vec<u8>::from(Slice<const u8>(reinterpret_cast<const u8*>(buf), static_cast<usize>(n)));
}

Option<Vec<u8>> canonicalize(Slice<const u8> path) {
  Option<Vec<u8>> out;
  (void)run_with_cstr(path, [&](alloc::ffi::CStr c) -> io::Result<Unit> {
    char* real = ::realpath(c.as_ptr(), nullptr);
    if (real != nullptr) {
      // realpath allocated this string because it was given a null buffer; the bytes are copied
      // out before it is freed.
      out = bytes_of(real);
      ::free(real);
    }
    return Ok(Unit{});
  });
  return out;
}

bool is_dir(Slice<const u8> path) {
  Option<struct stat> st = stat_of(path);
  return st.is_some() && S_ISDIR(st->st_mode);
}

bool is_regular_file(Slice<const u8> path) {
  Option<struct stat> st = stat_of(path);
  return st.is_some() && S_ISREG(st->st_mode);
}

Option<sys::fd::unix::FileDesc> open_read_only(Slice<const u8> path) {
  auto r = run_with_cstr(path, [&](alloc::ffi::CStr c) -> io::Result<int> {
    int fd = ::open(c.as_ptr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err(io::Error::last_os_error());
    return Ok(fd);
  });
  if (r.is_err()) return None;
  return sys::fd::unix::FileDesc::from_raw_fd(r.value());
}

Option<u64> file_size(const sys::fd::unix::FileDesc& fd) {
  struct stat st;
  if (::fstat(fd.as_raw_fd(), &st) != 0) return None;
  return static_cast<u64>(st.st_size);
}

}  // namespace nolm::std::backtrace_engine::os_stand_in
