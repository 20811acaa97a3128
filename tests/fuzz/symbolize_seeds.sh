#!/usr/bin/env bash
# Writes the seed corpus of the symbolize fuzz target into corpus/symbolize/:
# three tiny static programs (no C library, debug information only for their
# own few functions; one with inlined calls, one C++ program at -O2 whose
# inlined templates have split address ranges) built with DWARF 4 and 5, with
# sections compressed the ELF way and the older .zdebug way, and with split
# units packed into a DWARF package; then truncated copies and copies with
# bytes changed, mostly inside the debug sections and headers. Each seed
# carries the addresses of the programs' functions (start, middle, end) and
# one address outside them. Needs gcc, binutils, llvm-dwp and python3; the
# mutations are seeded, so the output is the same on every run. The
# committed corpus is these seeds and the fuzzer's finds, merged down to the
# inputs that add coverage (fuzz_symbolize -merge=1 -use_counters=0).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/symbolize
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

cat >"$tmp/inlined.c" <<'EOF'
static volatile int sink;
static inline __attribute__((always_inline)) void note(int x) {
  sink = x;
  sink = x + 1;
}
static inline __attribute__((always_inline)) int step(int s, int v) {
  note(v);
  return s + v;
}
__attribute__((noinline)) int sum(const int* v, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s = step(s, v[i]);
  return s;
}
int values[4] = {1, 2, 3, 4};
void _start(void) {
  sink = sum(values, 4);
  for (;;) {}
}
EOF
cat >"$tmp/calls.c" <<'EOF'
__attribute__((noinline)) int add(int a, int b) { return a * 2 + b; }
__attribute__((noinline)) int sum(const int* v, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s = add(s, v[i]);
  return s;
}
int values[4] = {1, 2, 3, 4};
void _start(void) {
  volatile int r = sum(values, 4);
  (void)r;
  for (;;) {}
}
EOF
cat >"$tmp/ranges.cpp" <<'EOF'
namespace shapes {
template <class T>
struct Acc {
  T total;
  __attribute__((always_inline)) inline void add(T v) {
    if (v > 3) total += v * 3; else total -= v;
  }
};
static volatile int sink;
template <class T>
__attribute__((noinline)) T fold(const T* v, int n) {
  Acc<T> a{0};
  for (int i = 0; i < n; ++i) {
    if (__builtin_expect(v[i] == 7, 0)) { sink = i; continue; }
    a.add(v[i]);
  }
  return a.total;
}
}  // namespace shapes
int values[5] = {1, 5, 7, 2, 9};
long lvalues[3] = {4, 8, 1};
extern "C" void _start() {
  shapes::sink = shapes::fold(values, 5) + int(shapes::fold(lvalues, 3));
  for (;;) {}
}
EOF

# Small files: no build id, no page-sized gaps, no unwind tables.
flags=(-O1 -g -nostdlib -static -fno-asynchronous-unwind-tables -Wl,--build-id=none
       -Wl,-z,noseparate-code -Wl,-z,max-page-size=16 -Wl,-z,norelro)
cd "$tmp"
gcc "${flags[@]}" -gdwarf-4 -o dwarf4 inlined.c
gcc "${flags[@]}" -gdwarf-5 -o dwarf5 inlined.c
gcc "${flags[@]}" -gdwarf-5 -gz=zlib -o zlib inlined.c
gcc "${flags[@]}" -gdwarf-4 -Wl,--compress-debug-sections=zlib-gnu -o zdebug calls.c
gcc "${flags[@]}" -gdwarf-5 -gsplit-dwarf -o split calls.c
g++ "${flags[@]}" -O2 -fno-exceptions -fno-rtti -gdwarf-4 -o ranges4 ranges.cpp
g++ "${flags[@]}" -O2 -fno-exceptions -fno-rtti -gdwarf-5 -o ranges5 ranges.cpp
timeout 60 llvm-dwp -e split -o split.dwp
for f in dwarf4 dwarf5 zlib zdebug split ranges4 ranges5; do objcopy -R .comment "$f"; done

python3 - "$out" <<'EOF'
import hashlib, random, struct, subprocess, sys

out = sys.argv[1]
random.seed(20261221)

def addresses(path):
    addrs = []
    for line in subprocess.run(["nm", "-S", path], capture_output=True, text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "TtWw":
            start, size = int(parts[0], 16), int(parts[1], 16)
            addrs += [start, start + size // 2, start + size]
    return addrs[:7] + [0x10]

def ranges(image):
    # The headers and the debug, symbol and string sections.
    shoff, = struct.unpack_from("<Q", image, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", image, 0x3c)
    found = [(0, 64), (shoff, shnum * 64)]
    for i in range(shnum):
        _, typ, _, _, off, size = struct.unpack_from("<IIQQQQ", image, shoff + i * 64)
        if typ in (1, 2, 3) and size:
            found.append((off, size))
    return found

def seed(addrs, image, package=None):
    head = bytes([1 if package is not None else 0, len(addrs)])
    head += b"".join(struct.pack("<Q", a) for a in addrs)
    if package is not None:
        head += struct.pack("<I", len(image))
        body = image + package
    else:
        body = image
    data = head + body
    name = hashlib.sha1(data).hexdigest()[:16]
    open(f"{out}/{name}", "wb").write(data)

def variants(image):
    yield image
    for frac in (0.1, 0.3, 0.5, 0.7, 0.9, 0.98):
        yield image[: int(len(image) * frac)]
    spans = ranges(image)
    for _ in range(12):
        b = bytearray(image)
        for _ in range(random.randint(1, 4)):
            off, size = random.choice(spans)
            pos = min(len(b) - 1, off + random.randrange(max(1, size)))
            b[pos] = random.choice([0, 0xff, b[pos] ^ (1 << random.randrange(8)), random.randrange(256)])
        yield bytes(b)

for name in ("dwarf4", "dwarf5", "zlib", "zdebug", "ranges4", "ranges5"):
    image = open(name, "rb").read()
    addrs = addresses(name)
    for v in variants(image):
        seed(addrs, v)
image = open("split", "rb").read()
package = open("split.dwp", "rb").read()
addrs = addresses("split")
seed(addrs, image, package)
for v in variants(package):
    seed(addrs, image, v)
for v in list(variants(image))[1:8]:
    seed(addrs, v, package)
EOF
echo "symbolize seeds: $(ls "$out" | wc -l) files in $out"
