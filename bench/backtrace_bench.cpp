// Backtraces: capturing a 32-frame stack beside glibc's backtrace() on the
// same stack; resolving those frames for the first time in a fresh process
// beside running addr2line on the same addresses; resolving them again
// with the caches warm; and the memory the first resolution adds.
//
// The capture comparison is an ordinary pair of cases. The others involve
// processes, whose CPU time the harness does not see, so they are measured
// here directly (CPU time from getrusage, median of the runs) and printed
// in the harness's ratio layout after its table:
//
//   ratio backtrace/first_resolve_32_frames: nolm ..., addr2line ..., nolm/addr2line = ...
//   ratio backtrace/warm_resolve_32_frames: warm ..., first ..., warm/first = ...
//   memory backtrace/first_resolve: resident set +N KiB; library .debug_info A KiB + .debug_line B
//   KiB
#include <dlfcn.h>
#include <fcntl.h>
#include <execinfo.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "backtrace/src/backtrace/libunwind.h"
#include "backtrace/src/symbolize/symbol.h"
#include "std/src/backtrace.h"
#include "std/src/sys/backtrace.h"
#include "support/ratio.h"

namespace {

constexpr int FRAMES = 32;

// Runs `f` with the stack FRAMES frames deep.
template <class F>
[[gnu::noinline]] void at_depth(int more, F& f) {
  if (more <= 0) {
    f();
  } else {
    at_depth(more - 1, f);
  }
  asm volatile("" ::: "memory");
}

template <class F>
void with_stack(F f) {
  void* probe[256];
  int here = backtrace(probe, 256);
  at_depth(FRAMES - here - 1, f);
}

void capture_nolm(benchmark::State& state) {
  with_stack([&] {
    for (auto _ : state) {
      auto bt = nolm::std::backtrace::Backtrace::force_capture();
      benchmark::DoNotOptimize(&bt);
    }
  });
}

void capture_glibc(benchmark::State& state) {
  with_stack([&] {
    void* frames[256];
    for (auto _ : state) {
      int n = backtrace(frames, 256);
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(frames);
    }
  });
}

double cpu_us(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

double self_cpu_us() {
  rusage r;
  getrusage(RUSAGE_SELF, &r);
  return cpu_us(r);
}

long resident_kib() {
  FILE* f = fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (f != nullptr) {
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resolves every address, reading each answer.
size_t resolve_all(const std::vector<nolm::usize>& ips) {
  size_t symbols = 0;
  auto lock = nolm::std::sys::backtrace::lock();
  for (nolm::usize ip : ips) {
    nolm::std::backtrace_engine::symbolize::resolve(
        ip, [&](const nolm::std::backtrace_engine::symbolize::Symbol& s) {
          symbols += 1 + s.lineno().unwrap_or(0) % 2;
        });
  }
  return symbols;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct FirstRun {
  double cpu_us;
  long rss_kib;
};

// A forked child resolves `ips` once, from cold caches; its CPU time and
// the resident memory the resolution added.
FirstRun first_resolution(const std::vector<nolm::usize>& ips) {
  int fds[2];
  if (pipe(fds) != 0) return {0, 0};
  pid_t pid = fork();
  if (pid == 0) {
    long before = resident_kib();
    double t0 = self_cpu_us();
    size_t n = resolve_all(ips);
    double t1 = self_cpu_us();
    FirstRun r{t1 - t0, resident_kib() - before};
    if (n == 0) r.cpu_us = -1;
    (void)!write(fds[1], &r, sizeof r);
    _exit(0);
  }
  close(fds[1]);
  FirstRun r{0, 0};
  (void)!read(fds[0], &r, sizeof r);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

// Runs addr2line once per object on the object-relative addresses; the
// children's CPU time.
double addr2line_run(const std::map<std::string, std::vector<std::string>>& by_object) {
  double total = 0;
  for (const auto& [object, addrs] : by_object) {
    std::vector<std::string> args = {"addr2line", "-f", "-i", "-e", object};
    args.insert(args.end(), addrs.begin(), addrs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execv("/usr/bin/addr2line", argv.data());
      _exit(127);
    }
    int status = 0;
    rusage r;
    wait4(pid, &status, 0, &r);
    total += cpu_us(r);
  }
  return total;
}

// Section sizes of an object, from readelf.
std::map<std::string, long> section_sizes(const std::string& path) {
  std::map<std::string, long> out;
  std::string cmd = "readelf -S -W '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char line[512];
  while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
    char name[128];
    unsigned long addr, off, size;
    const char* at = strchr(line, ']');
    if (at == nullptr) continue;
    if (sscanf(at + 1, " %127s %*s %lx %lx %lx", name, &addr, &off, &size) == 4) out[name] = size;
  }
  if (p != nullptr) pclose(p);
  return out;
}

struct Measured {
  double first;  // median CPU time of the first resolution, microseconds
  double tool;   // median CPU time of the addr2line runs
  long rss;      // median resident-set growth of the first resolution, KiB
  size_t objects;
};

// First resolutions of `ips` in fresh processes beside addr2line runs on the
// same addresses (one run per object); `library` gets our library's path.
Measured measure(const std::vector<nolm::usize>& ips, std::string* library) {
  std::map<std::string, std::vector<std::string>> by_object;
  for (nolm::usize ip : ips) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(ip - 1), &info) == 0 || info.dli_fname == nullptr) continue;
    std::string object = info.dli_fname;
    if (object.empty() || object.find('/') == std::string::npos) {
      char exe[4096];
      ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
      if (len <= 0) continue;
      object.assign(exe, static_cast<size_t>(len));
    }
    if (object.find("libnolmstd") != std::string::npos) *library = object;
    char hex[32];
    snprintf(hex, sizeof hex, "%lx",
             static_cast<unsigned long>(ip - 1 - reinterpret_cast<nolm::usize>(info.dli_fbase)));
    by_object[object].push_back(hex);
  }
  std::vector<double> ours, theirs, rss;
  for (int i = 0; i < 15; ++i) {
    FirstRun r = first_resolution(ips);
    ours.push_back(r.cpu_us);
    rss.push_back(static_cast<double>(r.rss_kib));
    theirs.push_back(addr2line_run(by_object));
  }
  return {median(ours), median(theirs), static_cast<long>(median(rss)), by_object.size()};
}

void process_comparisons() {
  std::vector<nolm::usize> all;
  with_stack([&] {
    // The frames of this stack as the capture walks them (its own frames in
    // the library included), without resolving anything.
    nolm::std::backtrace_engine::backtrace::trace(
        [&](const nolm::std::backtrace_engine::backtrace::Frame& frame) {
          all.push_back(frame.ip());
          return true;
        });
  });
  std::string library;
  Measured everything = measure(all, &library);
  // The same without the C library's frames, whose separate debug file has
  // compressed sections: inflating them is most of that first resolution.
  std::vector<nolm::usize> own;
  for (nolm::usize ip : all) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(ip - 1), &info) != 0 && info.dli_fname != nullptr &&
        strstr(info.dli_fname, "libc.so") == nullptr) {
      own.push_back(ip);
    }
  }
  Measured uncompressed = measure(own, &library);

  // Warm: the same frames again in a process that has resolved them once.
  (void)resolve_all(all);
  std::vector<double> warm;
  for (int i = 0; i < 15; ++i) {
    double t0 = self_cpu_us();
    const int reps = 200;
    for (int k = 0; k < reps; ++k) benchmark::DoNotOptimize(resolve_all(all));
    warm.push_back((self_cpu_us() - t0) / reps);
  }
  const double hot = median(warm);

  printf("frames resolved: %zu in %zu objects (%zu outside the C library)\n", all.size(),
         everything.objects, own.size());
  printf(
      "ratio backtrace/first_resolve_%d_frames: nolm %.1f us, addr2line %.1f us, "
      "nolm/addr2line = %.3f\n",
      FRAMES, everything.first, everything.tool, everything.first / everything.tool);
  printf(
      "ratio backtrace/first_resolve_%d_frames_without_libc: nolm %.1f us, addr2line %.1f us, "
      "nolm/addr2line = %.3f\n",
      FRAMES, uncompressed.first, uncompressed.tool, uncompressed.first / uncompressed.tool);
  printf("ratio backtrace/warm_resolve_%d_frames: warm %.2f us, first %.1f us, warm/first = %.5f\n",
         FRAMES, hot, everything.first, hot / everything.first);
  std::map<std::string, long> sizes = section_sizes(library);
  printf(
      "memory backtrace/first_resolve: resident set +%ld KiB (+%ld KiB without the C "
      "library); library .debug_info %ld KiB + .debug_line %ld KiB\n",
      everything.rss, uncompressed.rss, sizes[".debug_info"] / 1024, sizes[".debug_line"] / 1024);
}

const bool registered = [] {
  nolm_bench::add("backtrace/capture_32_frames", "nolm force_capture", &capture_nolm);
  nolm_bench::add("backtrace/capture_32_frames", "glibc backtrace", &capture_glibc);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  int status = nolm_bench::run_main(argc, argv);
  process_comparisons();
  return status;
}
