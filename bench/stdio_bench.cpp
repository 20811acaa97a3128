// Printing lines to standard output: NOLM_PRINTLN("{} {}", i, text) against
// printf("%d %s\n", i, text) on a line-buffered C stdout, 10^6 lines per
// iteration. Both write one line per system call, so the figures compare
// the cost of formatting, locking and buffering around the same writes.
//
// Beside them, the bulk forms: printf on a stream of the C library's
// default buffering for a file or pipe (full buffering, a write per 4 KiB;
// the stream is a fresh fdopen of descriptor 1), and the library's standard
// output locked once and wrapped in a BufWriter.
//
// Two targets: a file in /tmp and a pipe whose reading end another thread
// drains. Descriptor 1 is pointed at the target (dup2) for the duration of
// an iteration and restored afterwards. CPU time is that of the printing
// thread only, so the draining thread's reads are not counted.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>

#include "lang/prelude.h"
#include "std/src/io/buffered/buf_writer.h"
#include "std/src/io/stdio.h"
#include "support/ratio.h"

namespace {

constexpr int kLines = 1000000;
constexpr const char* kText = "the quick brown fox jumps";

// Points descriptor 1 at `fd` until destroyed; both C stdout and the
// library's standard output are flushed before each switch.
class Redirect {
 public:
  explicit Redirect(int fd) : saved_(dup(1)) {
    flush_all();
    dup2(fd, 1);
  }
  ~Redirect() {
    flush_all();
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  static void flush_all() {
    fflush(stdout);
    (void)nolm::std::io::stdout().flush();
  }
  int saved_;
};

void print_nolm() {
  nolm::Str text = nolm::Str::from_cstr(kText);
  for (int i = 0; i < kLines; ++i) NOLM_PRINTLN("{} {}", i, text);
  (void)nolm::std::io::stdout().flush();
}

void print_printf() {
  const char* text = kText;
  for (int i = 0; i < kLines; ++i) printf("%d %s\n", i, text);
  fflush(stdout);
}

void print_printf_full_buffering() {
  const char* text = kText;
  FILE* out = fdopen(dup(1), "w");
  if (out == nullptr) abort();
  for (int i = 0; i < kLines; ++i) fprintf(out, "%d %s\n", i, text);
  fclose(out);
}

void print_nolm_bufwriter() {
  nolm::Str text = nolm::Str::from_cstr(kText);
  auto out = nolm::std::io::stdout();
  auto lock = out.lock();
  nolm::std::io::BufWriter<decltype(lock)> buffered(std::move(lock));
  for (int i = 0; i < kLines; ++i) (void)buffered.write_fmt(NOLM_FORMAT_ARGS("{} {}\n", i, text));
  (void)buffered.flush();
}

// A fresh file in /tmp, removed again when done.
template <void (*Print)()>
void to_file(benchmark::State& state) {
  char path[] = "/tmp/nolm_stdio_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("mkstemp failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) state.SkipWithError("truncate");
    state.ResumeTiming();
    Redirect redirect(fd);
    Print();
  }
  close(fd);
  unlink(path);
  state.SetItemsProcessed(state.iterations() * kLines);
}

// A pipe drained by another thread.
template <void (*Print)()>
void to_pipe(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe2 failed");
      return;
    }
    std::thread drainer([read_end = ends[0]] {
      static char sink[1 << 16];
      while (read(read_end, sink, sizeof sink) > 0) {
      }
      close(read_end);
    });
    state.ResumeTiming();
    {
      Redirect redirect(ends[1]);
      Print();
    }
    state.PauseTiming();
    close(ends[1]);  // the drainer sees the end of the data
    drainer.join();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

[[maybe_unused]] const bool registered = [] {
  nolm_bench::add("stdio/println_1e6_lines_file", "nolm", to_file<print_nolm>)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("stdio/println_1e6_lines_file", "printf", to_file<print_printf>)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("stdio/println_1e6_lines_file", "printf, full buffering",
                  to_file<print_printf_full_buffering>)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("stdio/bufwriter_1e6_lines_file", "nolm BufWriter", to_file<print_nolm_bufwriter>)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("stdio/bufwriter_1e6_lines_file", "printf, full buffering",
                  to_file<print_printf_full_buffering>)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("stdio/println_1e6_lines_pipe", "nolm", to_pipe<print_nolm>)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  nolm_bench::add("stdio/println_1e6_lines_pipe", "printf", to_pipe<print_printf>)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // The peer's stream is line buffered whatever descriptor 1 is, as the
  // library's standard output is.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  return nolm_bench::run_main(argc, argv);
}
