// Buffered small writes to a file: 10^7 whole writes of 16 bytes each
// through a nolm BufWriter over a descriptor, beside fwrite of 16 bytes to
// a fully buffered stdio FILE over the same kind of descriptor.
//
// Both buffers are 8192 bytes: BufWriter's default capacity, and the FILE
// given an 8192-byte buffer with setvbuf(_IOFBF). (glibc's own default for
// a file would be the file system's block size, st_blksize, usually 4096;
// the second FILE case keeps that default to show what it changes.) So
// both make the same 20000 write(2) calls per run of 160 MB, and the
// comparison is the per-call cost of the buffered write itself.
//
// The file is /tmp/nolm_buffered_bench.<pid>, opened once with open(2);
// every iteration duplicates the descriptor for the writer under test
// (which closes it at the end), rewrites the file from offset 0 and
// flushes, so both sides write over the same page-cache pages. Each write
// result is checked, as a careful program would, and after each case the
// file's size and last record are checked. fwrite_unlocked is listed for
// scale (stdio without its per-call stream lock).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "lang/prelude.h"
#include "std/src/io/buffered/buf_writer.h"
#include "std/src/io/traits.h"
#include "std/src/sys/fd/unix.h"
#include "support/ratio.h"

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::usize;
namespace io = nolm::std::io;

constexpr usize kWrites = 10'000'000;
constexpr usize kRecord = 16;
constexpr usize kBufferSize = 8192;

const u8 kBytes[kRecord] = {'0', '1', '2', '3', '4', '5', '6', '7',
                            '8', '9', 'a', 'b', 'c', 'd', 'e', '\n'};

// The shared file, opened with open(2) once per process.
int bench_fd() {
  static int fd = [] {
    std::string path = "/tmp/nolm_buffered_bench." + std::to_string(::getpid());
    int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (f < 0) {
      ::perror("open");
      ::abort();
    }
    ::unlink(path.c_str());  // gone when the process ends
    return f;
  }();
  return fd;
}

// A descriptor as a writer: each write is one write(2) through the
// library's descriptor wrapper.
struct FileWriter : io::Write<FileWriter> {
  nolm::std::sys::fd::unix::FileDesc fd;

  io::Result<usize> write(Slice<const u8> buf) { return fd.write(buf); }
  io::Result<nolm::Unit> flush() { return nolm::Ok(); }
};

int fresh_descriptor() {
  int fd = bench_fd();
  if (::lseek(fd, 0, SEEK_SET) != 0) ::abort();
  int dup = ::dup(fd);
  if (dup < 0) ::abort();
  return dup;
}

// After a run the file holds exactly the records written.
void check_file() {
  struct stat st;
  if (::fstat(bench_fd(), &st) != 0 || static_cast<usize>(st.st_size) != kWrites * kRecord) {
    ::fprintf(stderr, "unexpected file size\n");
    ::abort();
  }
  u8 last[kRecord];
  if (::pread(bench_fd(), last, kRecord, (kWrites - 1) * kRecord) != kRecord ||
      __builtin_memcmp(last, kBytes, kRecord) != 0) {
    ::fprintf(stderr, "unexpected file contents\n");
    ::abort();
  }
}

void nolm_bufwriter(benchmark::State& state) {
  Slice<const u8> record(kBytes, kRecord);
  for (auto _ : state) {
    io::BufWriter<FileWriter> w(
        kBufferSize,
        FileWriter{{}, nolm::std::sys::fd::unix::FileDesc::from_raw_fd(fresh_descriptor())});
    for (usize i = 0; i < kWrites; ++i) {
      if (NOLM_UNLIKELY(w.write_all(record).is_err())) ::abort();
    }
    if (w.flush().is_err()) ::abort();
  }
  check_file();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWrites * kRecord));
}

template <bool kOwnBuffer, bool kUnlocked>
void stdio_fwrite(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = ::fdopen(fresh_descriptor(), "w");
    if (f == nullptr) ::abort();
    if (kOwnBuffer && ::setvbuf(f, nullptr, _IOFBF, kBufferSize) != 0) ::abort();
    for (usize i = 0; i < kWrites; ++i) {
      usize n =
          kUnlocked ? ::fwrite_unlocked(kBytes, 1, kRecord, f) : ::fwrite(kBytes, 1, kRecord, f);
      if (__builtin_expect(n != kRecord, 0)) ::abort();
    }
    if (::fclose(f) != 0) ::abort();
  }
  check_file();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWrites * kRecord));
}

const bool registered = [] {
  nolm_bench::add("buffered/write_16B_x1e7", "nolm BufWriter", &nolm_bufwriter)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("buffered/write_16B_x1e7", "fwrite 8K", &stdio_fwrite<true, false>)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("buffered/write_16B_x1e7", "fwrite default", &stdio_fwrite<false, false>)
      ->Unit(benchmark::kMillisecond);
  // Without the stream lock, for scale: the lock is part of fwrite's cost.
  nolm_bench::add("buffered/write_16B_x1e7", "fwrite_unlocked 8K", &stdio_fwrite<true, true>)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

NOLM_BENCH_MAIN();
