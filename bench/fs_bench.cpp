// Files and directories beside plain system calls and libstdc++'s
// std::filesystem, in the same run. Everything works in one temporary
// directory under temp_dir(), removed at the end.
//
//   fs/read_64MiB        fs::read of a 64 MiB file, against open + fstat +
//                        an uninitialised buffer of the right size + a read
//                        loop
//   fs/copy_256MiB       fs::copy, against std::filesystem::copy_file
//                        (overwriting) and a 64 KiB read/write loop
//   fs/read_dir_10k      list 10^4 entries with their file types, against
//                        std::filesystem::directory_iterator
//   fs/metadata          fs::metadata of a path, against a direct statx
//   fs/tree_10k          create_dir_all of 100 directories, 10^4 files made
//                        with open/close (the same for both), then
//                        remove_dir_all; against create_directories and
//                        remove_all
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "std/src/env.h"
#include "std/src/fs.h"
#include "support/ratio.h"

namespace {

namespace sfs = std::filesystem;
namespace nfs = nolm::std::fs;
using nolm::Str;

// Wraps the bytes of s by pointer and length. When s is a temporary, as in the tree case, it lives
// until the end of the full expression, which covers the call and its unwrap.
nolm::std::path::Path P(const std::string& s) {
  return nolm::std::path::Path(Str(s.data(), s.size()));
}

// The directory all cases share; made on first use, removed at exit.
const std::string& base() {
  // Never destroyed, so the exit handler below still sees it.
  static const std::string& dir = *new std::string([] {
    auto t = nolm::std::env::temp_dir();
    auto b = t.as_os_str().as_bytes();
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string, and afterwards tmpl holds the name of the directory that was created.
    std::string tmpl(reinterpret_cast<const char*>(b.ptr), b.len);
    tmpl += "/nolm-fs-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) ::abort();
    // Registered inside the initialiser, so it is installed once however often base() is called.
    // The error_code overload keeps a failed removal from throwing while the process exits.
    std::atexit([] {
      std::error_code ec;
      sfs::remove_all(base(), ec);
    });
    return tmpl;
  }());
  return dir;
}

// Creates the file unless one of that size is already there. The size must be a multiple of 1 MiB
// because whole blocks are written: 64 MiB is 64 writes.
void make_file(const std::string& path, size_t size) {
  if (sfs::exists(path) && sfs::file_size(path) == size) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string block(1 << 20, '\0');
  // The pattern 0, 31, 62, ... wraps at 256 (i = 9 gives 279 - 256 = 23) and repeats every 256
  // bytes, so the file does not consist of zeros.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
  for (size_t done = 0; done < size; done += block.size())
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) ::abort();
  ::close(fd);
}

const std::string& file64() {
  // Made on the first call, which the benchmarks place before their timed loop, so writing the
  // file is not measured and later calls only return the path.
  static const std::string p = [] {
    std::string f = base() + "/64MiB";
    make_file(f, size_t(64) << 20);
    return f;
  }();
  return p;
}
const std::string& file256() {
  static const std::string p = [] {
    std::string f = base() + "/256MiB";
    make_file(f, size_t(256) << 20);
    return f;
  }();
  return p;
}

void bm_nolm_read(benchmark::State& state) {
  const std::string& f = file64();
  for (auto _ : state) {
    // The result goes out of scope at the end of each iteration, so releasing it is timed, as it
    // is for the buffer of the plain loop.
    auto v = nfs::read(P(f)).unwrap();
    benchmark::DoNotOptimize(v.data());
  }
}

void bm_plain_read(benchmark::State& state) {
  const std::string& f = file64();
  for (auto _ : state) {
    int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    ::fstat(fd, &st);
    // Plain new char[n] leaves the bytes unset; std::make_unique would first zero all 64 MiB and
    // add that to the timing.
    std::unique_ptr<char[]> buf(new char[static_cast<size_t>(st.st_size)]);
    size_t done = 0;
    // One read may deliver less than asked for, so done moves the target forward. Once the file is
    // complete the remaining count is 0, read returns 0 and the loop ends.
    for (;;) {
      ssize_t n = ::read(fd, buf.get() + done, static_cast<size_t>(st.st_size) - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buf.get());
  }
}

void bm_nolm_copy(benchmark::State& state) {
  const std::string& f = file256();
  // Each copy case has its own target, which stays in place between iterations, so after the first
  // one an existing file is being replaced.
  const std::string to = base() + "/copy_nolm";
  for (auto _ : state) benchmark::DoNotOptimize(nfs::copy(P(f), P(to)).unwrap());
}

void bm_std_copy(benchmark::State& state) {
  const std::string& f = file256();
  // copy_file refuses an existing target by default, so from the second iteration on the case
  // depends on overwrite_existing.
  const std::string to = base() + "/copy_std";
  for (auto _ : state)
    benchmark::DoNotOptimize(sfs::copy_file(f, to, sfs::copy_options::overwrite_existing));
}

void bm_loop_copy(benchmark::State& state) {
  const std::string& f = file256();
  const std::string to = base() + "/copy_loop";
  // Allocated once outside the timed loop. At 65,536 bytes a round, 256 MiB takes 4096 full
  // rounds.
  std::vector<char> buf(64 << 10);
  for (auto _ : state) {
    int in = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    // O_TRUNC empties the copy left by the previous iteration, so every iteration writes the whole
    // file again.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n <= 0) break;
      // A short write stops the program instead of being continued, so a finished run has copied
      // every byte it read.
      if (::write(out, buf.data(), static_cast<size_t>(n)) != n) ::abort();
    }
    ::close(in);
    ::close(out);
  }
}

const std::string& dir10k() {
  static const std::string p = [] {
    std::string d = base() + "/dir10k";
    sfs::create_directory(d);
    for (int i = 0; i < 10000; ++i) {
      std::string name = d + "/entry" + std::to_string(i);
      // Every tenth entry is a directory, which gives 1000 directories and 9000 empty files, so
      // the type check has both answers to tell apart.
      if (i % 10 == 0)
        ::mkdir(name.c_str(), 0755);
      else
        ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    return d;
  }();
  return p;
}

void bm_nolm_read_dir(benchmark::State& state) {
  const std::string& d = dir10k();
  for (auto _ : state) {
    size_t files = 0;
    // The directory is opened anew in each iteration, because a listing can be walked only once;
    // opening it is part of the figure.
    auto rd = nfs::read_dir(P(d)).unwrap();
    while (auto e = rd.next()) files += (*e).value().file_type().unwrap().is_file();
    benchmark::DoNotOptimize(files);
  }
}

void bm_std_read_dir(benchmark::State& state) {
  const std::string& d = dir10k();
  for (auto _ : state) {
    size_t files = 0;
    // is_regular_file would follow symbolic links, but dir10k makes none, so this counts the same
    // 9000 files as the other case.
    for (const auto& e : sfs::directory_iterator(d)) files += e.is_regular_file();
    benchmark::DoNotOptimize(files);
  }
}

void bm_nolm_metadata(benchmark::State& state) {
  const std::string& f = file64();
  // The path is wrapped again in every iteration, so the cost of P is included.
  for (auto _ : state) benchmark::DoNotOptimize(nfs::metadata(P(f)).unwrap().len());
}

void bm_statx(benchmark::State& state) {
  const std::string& f = file64();
  for (auto _ : state) {
    // Only the size is read from the result, matching the len() taken in the nolm case.
    struct statx sx;
    ::statx(AT_FDCWD, f.c_str(), 0, 0xfff, &sx);
    benchmark::DoNotOptimize(sx.stx_size);
  }
}

// Puts 100 empty files into each of 100 directories. It does not create the directories, so they
// must exist before the call.
void fill_tree(const std::string& root) {
  for (int d = 0; d < 100; ++d)
    for (int i = 0; i < 100; ++i) {
      std::string name = root + "/a/b/d" + std::to_string(d) + "/f" + std::to_string(i);
      ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
}

void bm_nolm_tree(benchmark::State& state) {
  const std::string root = base() + "/tree_nolm";
  for (auto _ : state) {
    // The first call has to make root, a, b and d0; the other 99 find the parents present and add
    // only their last component.
    for (int d = 0; d < 100; ++d)
      nfs::create_dir_all(P(root + "/a/b/d" + std::to_string(d))).unwrap();
    fill_tree(root);
    // Removing the whole tree is timed, and it also lets the next iteration start again without
    // any of the directories.
    nfs::remove_dir_all(P(root)).unwrap();
  }
}

void bm_std_tree(benchmark::State& state) {
  const std::string root = base() + "/tree_std";
  for (auto _ : state) {
    for (int d = 0; d < 100; ++d) sfs::create_directories(root + "/a/b/d" + std::to_string(d));
    fill_tree(root);
    // As above, this both belongs to the measurement and restores the starting state.
    sfs::remove_all(root);
  }
}

// Cases that share a group name are compared under it, and the second argument tells them apart.
// The units suit the expected times; the metadata cases keep the library's default of nanoseconds.
[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("fs/read_64MiB", "nolm", &bm_nolm_read)->Unit(benchmark::kMillisecond);
  nolm_bench::add("fs/read_64MiB", "read loop", &bm_plain_read)->Unit(benchmark::kMillisecond);
  nolm_bench::add("fs/copy_256MiB", "nolm", &bm_nolm_copy)->Unit(benchmark::kMillisecond);
  nolm_bench::add("fs/copy_256MiB", "std::filesystem", &bm_std_copy)->Unit(benchmark::kMillisecond);
  nolm_bench::add("fs/copy_256MiB", "64KiB loop", &bm_loop_copy)->Unit(benchmark::kMillisecond);
  nolm_bench::add("fs/read_dir_10k", "nolm", &bm_nolm_read_dir)->Unit(benchmark::kMicrosecond);
  nolm_bench::add("fs/read_dir_10k", "std::filesystem", &bm_std_read_dir)
      ->Unit(benchmark::kMicrosecond);
  nolm_bench::add("fs/metadata", "nolm", &bm_nolm_metadata);
  nolm_bench::add("fs/metadata", "statx", &bm_statx);
  nolm_bench::add("fs/tree_10k", "nolm", &bm_nolm_tree)->Unit(benchmark::kMillisecond);
  nolm_bench::add("fs/tree_10k", "std::filesystem", &bm_std_tree)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
