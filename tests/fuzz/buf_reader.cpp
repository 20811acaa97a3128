// Buffered reading over a reader that returns random chunk sizes and is
// interrupted at random: every mix of read, read_exact, read_line,
// read_until, fill_buf/consume, has_data_left and read_to_end, with random
// buffer capacities, must deliver the source bytes exactly once and in
// order. An interrupted call is retried, as callers do.
#include <string>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "fuzz/fuzz.h"
#include "lang/prelude.h"
#include "std/src/io/buffered/buf_reader.h"
#include "std/src/io/error.h"
#include "std/src/io/traits.h"

namespace {

namespace io = nolm::std::io;
using nolm::Slice;
using nolm::u8;
using nolm::usize;

// Serves `data` in chunks whose sizes, and the interruptions between them,
// come from the fuzzer's bytes.
struct ChunkReader : io::Read<ChunkReader> {
  const std::string* data;
  size_t pos = 0;
  fuzz::Input* script;

  io::Result<usize> read(Slice<u8> buf) {
    const uint8_t step = script->byte();
    if (step % 5 == 4) return nolm::Err(io::Error::from_raw_os_error(4));  // EINTR
    size_t n = 1 + step / 5 % 64;
    if (step >= 250) n = buf.len;  // now and then as much as asked
    if (n > buf.len) n = buf.len;
    if (n > data->size() - pos) n = data->size() - pos;
    for (size_t i = 0; i < n; ++i) buf.ptr[i] = static_cast<u8>((*data)[pos + i]);
    pos += n;
    return nolm::Ok(n);
  }
};

bool interrupted(const io::Error& e) {
  return e.kind() == io::ErrorKind::Interrupted;
}

std::string text_of(const nolm::alloc::vec::Vec<u8>& v) {
  return std::string(reinterpret_cast<const char*>(v.as_slice().ptr), v.len());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const size_t capacity = 1 + in.below(300);
  // The source: text with line feeds (read_line needs UTF-8), from the
  // input's own bytes.
  std::string source = in.bytes(4096);
  for (char& c : source)
    c = (static_cast<unsigned char>(c) % 16 == 0) ? '\n'
                                                  : char('a' + static_cast<unsigned char>(c) % 26);
  fuzz::Input script = in;  // the reader's chunk sizes continue from here

  io::BufReader<ChunkReader> reader(capacity, ChunkReader{{}, &source, 0, &script});
  std::string got;
  size_t guard = 0;
  while (got.size() < source.size() && ++guard < 100000) {
    const size_t left = source.size() - got.size();
    switch (in.below(7)) {
      case 0: {
        std::string buf(1 + in.below(2 * capacity), '\0');
        auto r = reader.read(Slice<u8>(reinterpret_cast<u8*>(buf.data()), buf.size()));
        if (r.is_err()) {
          FUZZ_CHECK(interrupted(r.error()));
          break;
        }
        FUZZ_CHECK(r.value() <= buf.size());
        FUZZ_CHECK(r.value() > 0 || left == 0, "read returned 0 before the end");
        got.append(buf, 0, r.value());
        break;
      }
      case 1: {
        const size_t n = in.below(left + 1);
        std::string buf(n, '\0');
        auto r = reader.read_exact(Slice<u8>(reinterpret_cast<u8*>(buf.data()), n));
        FUZZ_CHECK(r.is_ok(), "read_exact of " + std::to_string(n) + " with " +
                                  std::to_string(left) + " left");
        got += buf;
        break;
      }
      case 2: {
        nolm::alloc::string::String line;
        auto r = reader.read_line(line);
        FUZZ_CHECK(r.is_ok());
        const nolm::Str t = line.as_str();
        FUZZ_CHECK(r.value() == t.size());
        const std::string s(t.data(), t.size());
        FUZZ_CHECK(s.find('\n') == std::string::npos || s.find('\n') == s.size() - 1);
        got += s;
        break;
      }
      case 3: {
        nolm::alloc::vec::Vec<u8> buf;
        const u8 delim = static_cast<u8>('a' + in.below(26));
        auto r = reader.read_until(delim, buf);
        FUZZ_CHECK(r.is_ok());
        const std::string s = text_of(buf);
        FUZZ_CHECK(r.value() == s.size());
        FUZZ_CHECK(s.find(char(delim)) == std::string::npos || s.find(char(delim)) == s.size() - 1);
        got += s;
        break;
      }
      case 4: {
        auto r = reader.fill_buf();
        if (r.is_err()) {
          FUZZ_CHECK(interrupted(r.error()));
          break;
        }
        const Slice<const u8> b = r.value();
        FUZZ_CHECK(b.len <= capacity);
        FUZZ_CHECK(b.len > 0 || left == 0);
        const size_t take = in.below(b.len + 1);
        got.append(reinterpret_cast<const char*>(b.ptr), take);
        reader.consume(take);
        break;
      }
      case 5: {
        auto r = reader.has_data_left();
        if (r.is_err()) {
          FUZZ_CHECK(interrupted(r.error()));
          break;
        }
        FUZZ_CHECK(r.value() == (left > 0));
        break;
      }
      default: {
        nolm::alloc::vec::Vec<u8> rest;
        auto r = reader.read_to_end(rest);
        FUZZ_CHECK(r.is_ok());
        FUZZ_CHECK(r.value() == rest.len());
        got += text_of(rest);
        FUZZ_CHECK(got.size() == source.size(), "read_to_end stopped early");
        break;
      }
    }
    FUZZ_CHECK(got == source.substr(0, got.size()),
               "bytes out of order or changed at capacity " + std::to_string(capacity));
  }
  FUZZ_CHECK(got == source);
  return 0;
}
