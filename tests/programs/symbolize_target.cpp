// The symboliser against an outside oracle: this program resolves
// addresses inside itself ("self") or inside the library ("lib"), given as
// object-relative hexadecimal addresses on standard input, and prints the
// frames in the layout of `addr2line -a -f -i -C`:
//
//   0x<address, 16 digits>
//   <function, or ??>
//   <file>:<line>, or ??:0
//   ... one pair per frame, inlined calls first
//
// It is built with optimisation and debug information, so its own code has
// inlined calls; the tests also run copies of it rewritten by objcopy.
// "work N" runs the code below so it is not optimised away.
#include <link.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "backtrace/src/symbolize/symbol.h"
#include "lang/prelude.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/backtrace.h"

namespace {

volatile unsigned sink_value = 0;

inline unsigned mix(unsigned x) {
  return (x ^ (x >> 7)) * 2654435761u;
}

template <class T>
inline T clamp_add(T a, T b) {
  T s = a + b;
  return s < a ? a : s;
}

inline unsigned fold(const unsigned* v, int n) {
  unsigned acc = 0;
  for (int i = 0; i < n; ++i) acc = clamp_add(acc, mix(v[i]));
  return acc;
}

struct Shape {
  unsigned w, h;
  unsigned area() const { return w * h; }
  unsigned perimeter() const { return 2 * (w + h); }
};

[[gnu::noinline]] unsigned measure(unsigned n) {
  Shape s{n, n + 1};
  return clamp_add(s.area(), s.perimeter());
}

[[gnu::noinline]] unsigned churn(unsigned seed) {
  unsigned v[8];
  for (int i = 0; i < 8; ++i) v[i] = mix(seed + static_cast<unsigned>(i));
  return fold(v, 8) + measure(seed & 15);
}

namespace inner {
[[gnu::noinline]] unsigned deep(unsigned x) {
  if (x == 0) return 1;
  return mix(x) + churn(x - 1);
}
}  // namespace inner

nolm::usize bias_of(bool self) {
  struct Find {
    bool self;
    nolm::usize bias;
    bool found;
  } find{self, 0, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* f = static_cast<Find*>(data);
        const char* name = info->dlpi_name;
        const bool is_main = name == nullptr || name[0] == 0;
        if ((f->self && is_main) || (!f->self && name != nullptr && strstr(name, "libnolmstd"))) {
          f->bias = static_cast<nolm::usize>(info->dlpi_addr);
          f->found = true;
          return 1;
        }
        return 0;
      },
      &find);
  return find.bias;
}

void print_symbol(const nolm::std::backtrace_engine::symbolize::Symbol& s, std::string& out) {
  auto name = s.name();
  if (name.is_some()) {
    auto text = NOLM_FORMAT("{}", *name);
    out.append(text.as_str().data(), text.as_str().size());
  } else {
    out += "??";
  }
  out += "\n";
  auto file = s.filename_raw();
  if (file.is_some() && s.lineno().is_some()) {
    out.append(reinterpret_cast<const char*>(file->data()), file->size());
    out += ":" + std::to_string(*s.lineno()) + "\n";
  } else {
    out += "??:0\n";
  }
}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  if (argv[1] != nullptr && strcmp(argv[1], "work") == 0) {
    sink_value = inner::deep(static_cast<unsigned>(argv[2] ? atoi(argv[2]) : 3));
    return 0;
  }
  const bool self = argv[1] != nullptr && strcmp(argv[1], "self") == 0;
  const nolm::usize bias = bias_of(self);
  auto lock = nolm::std::sys::backtrace::lock();
  char line[64];
  std::string out;
  while (fgets(line, sizeof line, stdin) != nullptr) {
    unsigned long addr = strtoul(line, nullptr, 16);
    char head[32];
    snprintf(head, sizeof head, "0x%016lx\n", addr);
    out += head;
    size_t before = out.size();
    // The resolver moves an instruction pointer back by one; hand it the
    // address just after the one asked about.
    nolm::std::backtrace_engine::symbolize::resolve(
        bias + addr + 1,
        [&](const nolm::std::backtrace_engine::symbolize::Symbol& s) { print_symbol(s, out); });
    if (out.size() == before) out += "??\n??:0\n";
  }
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

NOLM_MAIN(run)
