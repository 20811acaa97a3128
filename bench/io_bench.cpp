// Reading a whole file: the descriptor's `read_to_end` (no size hint, so
// the vector grows as the adaptive loop reads) against a plain read loop
// into a buffer allocated at the file's size beforehand. The file is 64 MiB
// under /tmp, written once before the runs so both read from the page cache;
// each iteration rewinds the descriptor, reads everything and frees the
// buffer, so both pay for the allocation and the first touch of its pages.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/sys/fd/unix.h"
#include "support/ratio.h"

namespace {

using nolm::std::sys::fd::unix::FileDesc;

constexpr size_t kFileSize = size_t(64) << 20;

// The shared input file: created on first use, removed at exit.
const char* input_path() {
  static std::string path = [] {
    std::string p = "/tmp/nolm_io_bench_" + std::to_string(::getpid());
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    for (size_t done = 0; done < kFileSize; done += chunk.size()) {
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) abort();
    }
    ::close(fd);
    static std::string removed = p;
    ::atexit([] { ::unlink(removed.c_str()); });
    return p;
  }();
  return path.c_str();
}

int open_input() {
  int fd = ::open(input_path(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) abort();
  // Warm the page cache once.
  static char sink[1 << 16];
  while (::read(fd, sink, sizeof sink) > 0) {
  }
  return fd;
}

void read_to_end_nolm(benchmark::State& state) {
  FileDesc fd = FileDesc::from_raw_fd(open_input());
  for (auto _ : state) {
    ::lseek(fd.as_raw_fd(), 0, SEEK_SET);
    nolm::Vec<nolm::u8> buf;
    nolm::usize n = fd.read_to_end(buf).unwrap();
    if (n != kFileSize) abort();
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void read_loop_presized(benchmark::State& state) {
  int fd = open_input();
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    char* buf = static_cast<char*>(::malloc(kFileSize));
    size_t filled = 0;
    for (;;) {
      ssize_t r = ::read(fd, buf + filled, kFileSize - filled);
      if (r < 0) abort();
      if (r == 0) break;
      filled += static_cast<size_t>(r);
      if (filled == kFileSize) {
        // Same end-of-file check the vector makes when it is exactly full.
        char probe[32];
        if (::read(fd, probe, sizeof probe) != 0) abort();
        break;
      }
    }
    if (filled != kFileSize) abort();
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
    ::free(buf);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  ::close(fd);
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("io/read_to_end_64MiB", "nolm", read_to_end_nolm)->Unit(benchmark::kMillisecond);
  nolm_bench::add("io/read_to_end_64MiB", "presized read loop", read_loop_presized)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
