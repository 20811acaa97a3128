// The symboliser's ELF and DWARF readers over arbitrary object images:
// whatever the bytes, resolving a few addresses must not fault, read
// outside the image (each image is a heap block of exactly its size, so
// the address sanitizer sees any read past it) or hang; every byte of
// every name and file name reported is read, and names are printed
// through the demangling path.
//
// Input layout (little-endian):
//
//   byte 0        bit 0: a DWARF package image follows the object image
//   byte 1        n, the number of addresses (at most 8 are used)
//   n x 8 bytes   the addresses, as the object's program headers state them
//   [4 bytes      the object image's length, when a package follows]
//   the object image, then the package image
//
// The seeds are small programs built with DWARF 4 and 5, with compressed
// sections and with split units packed in a package, and truncated and
// corrupted copies of them (tests/fuzz/symbolize_seeds.sh).
#include <string.h>

#include <string>
#include <vector>

#include "backtrace/src/symbolize/symbol.h"
#include "fuzz/fuzz.h"
#include "lang/prelude.h"

namespace {

namespace fmt = nolm::core::fmt;
namespace sym = nolm::std::backtrace_engine::symbolize;
using nolm::Slice;
using nolm::u8;
using nolm::usize;

struct SinkWriter {
  size_t bytes = 0;
  fmt::Result write_str(nolm::Str s) {
    bytes += s.len;
    return fmt::ok();
  }
};

struct State {
  unsigned sum = 0;
  size_t symbols = 0;
};

void touch(State* st, Slice<const u8> s) {
  for (size_t i = 0; i < s.size(); ++i) st->sum += s[i];
}

void on_symbol(void* data, usize, const sym::Symbol& s) {
  auto* st = static_cast<State*>(data);
  ++st->symbols;
  if (s.name_bytes().is_some()) touch(st, *s.name_bytes());
  if (s.filename_raw().is_some()) touch(st, *s.filename_raw());
  auto name = s.name();
  if (name.is_some()) {
    SinkWriter w;
    FUZZ_CHECK(fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{} {:#}", *name, *name)).is_ok());
    st->sum += unsigned(w.bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const bool with_package = in.flag();
  const size_t n = in.byte();
  std::vector<usize> addrs;
  for (size_t i = 0; i < n && i < 8; ++i) {
    uint64_t a = 0;
    for (int k = 0; k < 8; ++k) a |= uint64_t(in.byte()) << (8 * k);
    addrs.push_back(usize(a));
  }
  for (size_t i = 8; i < n; ++i) (void)in.u64();  // counted but not used
  std::string object, package;
  if (with_package) {
    uint32_t len = 0;
    for (int k = 0; k < 4; ++k) len |= uint32_t(in.byte()) << (8 * k);
    const size_t take = len < in.remaining() ? len : in.remaining();
    std::string rest = in.rest();
    object = rest.substr(0, take);
    package = rest.substr(take);
  } else {
    object = in.rest();
  }

  // Exactly sized heap copies: the image ends where its block ends.
  std::vector<u8> image(object.begin(), object.end());
  std::vector<u8> pkg(package.begin(), package.end());
  State st;
  sym::resolve_in_image(Slice<const u8>(image.data(), image.size()),
                        Slice<const u8>(pkg.data(), pkg.size()),
                        Slice<const usize>(addrs.data(), addrs.size()), on_symbol, &st);
  // Keep the sum alive so that the reads are not optimised away.
  volatile unsigned sink = st.sum;
  (void)sink;
  return 0;
}
