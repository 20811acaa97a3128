#!/usr/bin/env bash
# Writes the seed corpus of the symbolize fuzz target into corpus/symbolize/:
# two tiny static programs (no C library, debug information only for their
# own few functions, one with inlined calls) built with DWARF 4 and 5, with
# sections compressed the ELF way and the older .zdebug way, and with split
# units packed into a DWARF package; then truncated copies and copies with
# bytes changed, mostly inside the debug sections and headers. Each seed
# carries the addresses of the programs' functions (start, middle, end) and
# one address outside them. Needs gcc, binutils, llvm-dwp and python3; the
# mutations are seeded, so the output is the same on every run.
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

# Small files: no build id, no page-sized gaps, no unwind tables.
flags=(-O1 -g -nostdlib -static -fno-asynchronous-unwind-tables -Wl,--build-id=none
       -Wl,-z,noseparate-code -Wl,-z,max-page-size=16 -Wl,-z,norelro)
cd "$tmp"
gcc "${flags[@]}" -gdwarf-4 -o dwarf4 inlined.c
gcc "${flags[@]}" -gdwarf-5 -o dwarf5 inlined.c
gcc "${flags[@]}" -gdwarf-5 -gz=zlib -o zlib inlined.c
gcc "${flags[@]}" -gdwarf-4 -Wl,--compress-debug-sections=zlib-gnu -o zdebug calls.c
gcc "${flags[@]}" -gdwarf-5 -gsplit-dwarf -o split calls.c
timeout 60 llvm-dwp -e split -o split.dwp
for f in dwarf4 dwarf5 zlib zdebug split; do objcopy -R .comment "$f"; done

python3 - "$out" <<'EOF'
import hashlib, random, struct, subprocess, sys

out = sys.argv[1]
random.seed(20261221)

def addresses(path):
    addrs = []
    for line in subprocess.run(["nm", "-S", path], capture_output=True, text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "Tt":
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

for name in ("dwarf4", "dwarf5", "zlib", "zdebug"):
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
