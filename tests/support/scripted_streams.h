// Streams for the reader and writer tests: each follows a script of
// answers and records what it was asked.
#pragma once

#include <errno.h>

#include <deque>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/io/traits.h"
#include "std/src/panic.h"
#include "std/src/panicking.h"
#include "support/text.h"

namespace nolm_test {

using nolm::Slice;
using nolm::Str;
using nolm::u8;
using nolm::usize;
namespace io = nolm::std::io;

// One answer of a scripted stream: give at most `count` bytes, or fail
// with the OS error `error` when it is not 0.
struct Step {
  usize count = ~usize(0);
  int error = 0;
};
inline Step give(usize n) {
  return Step{n, 0};
}
inline Step fail(int error) {
  return Step{0, error};
}

// A reader over `data`. Each read takes the next step of the script (all
// that fits once the script is used up) and records the length it was
// offered.
struct ScriptedReader : io::Read<ScriptedReader> {
  std::string data;
  usize pos = 0;
  std::deque<Step> script;
  std::vector<usize> requests;

  explicit ScriptedReader(std::string d, std::deque<Step> s = {})
      : data(std::move(d)), script(std::move(s)) {}

  io::Result<usize> read(Slice<u8> buf) {
    requests.push_back(buf.len);
    Step step;
    if (!script.empty()) {
      step = script.front();
      script.pop_front();
    }
    if (step.error != 0) return nolm::Err(io::Error::from_raw_os_error(step.error));
    usize n = data.size() - pos;
    if (n > buf.len) n = buf.len;
    if (n > step.count) n = step.count;
    if (n != 0) __builtin_memcpy(buf.ptr, data.data() + pos, n);
    pos += n;
    return nolm::Ok(n);
  }
};

// A writer following a script of accepted counts and errors; once the
// script is used up it accepts everything. Records the length of each
// write call and, for vectored calls, the slices it was handed.
struct ScriptedWriter : io::Write<ScriptedWriter> {
  std::deque<Step> script;
  std::string out;
  std::vector<usize> calls;
  std::vector<std::vector<std::string>> vectored_calls;
  bool vectored = false;

  explicit ScriptedWriter(std::deque<Step> s = {}) : script(std::move(s)) {}

  io::Result<usize> accept(const u8* p, usize len) {
    Step step;
    if (!script.empty()) {
      step = script.front();
      script.pop_front();
    }
    if (step.error != 0) return nolm::Err(io::Error::from_raw_os_error(step.error));
    usize n = len < step.count ? len : step.count;
    out.append(reinterpret_cast<const char*>(p), n);
    return nolm::Ok(n);
  }
  io::Result<usize> write(Slice<const u8> buf) {
    calls.push_back(buf.len);
    return accept(buf.ptr, buf.len);
  }
  // A vectored write flattens the slices and accepts like `write`.
  io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) {
    std::vector<std::string> seen;
    std::string all;
    for (const io::IoSlice& b : bufs) {
      seen.emplace_back(reinterpret_cast<const char*>(b.as_slice().ptr), b.len());
      all += seen.back();
    }
    vectored_calls.push_back(seen);
    return accept(reinterpret_cast<const u8*>(all.data()), all.size());
  }
  bool is_write_vectored() const { return vectored; }
  io::Result<nolm::Unit> flush() { return nolm::Ok(); }
};

// A buffered reader handing out `data` in chunks of at most `chunk` bytes,
// failing `fill_buf` with the errors of `errors` first, and for good from
// `fail_at` on.
struct ChunkedBufReader : io::BufRead<ChunkedBufReader> {
  std::string data;
  usize chunk;
  usize pos = 0;
  std::deque<int> errors;
  usize fills = 0;
  // Every fill_buf from this position on fails with `fail_errno`.
  usize fail_at = ~usize(0);
  int fail_errno = 0;

  ChunkedBufReader(std::string d, usize c, std::deque<int> e = {})
      : data(std::move(d)), chunk(c), errors(std::move(e)) {}

  io::Result<Slice<const u8>> fill_buf() {
    ++fills;
    if (!errors.empty()) {
      int e = errors.front();
      errors.pop_front();
      return nolm::Err(io::Error::from_raw_os_error(e));
    }
    if (pos >= fail_at) return nolm::Err(io::Error::from_raw_os_error(fail_errno));
    usize n = data.size() - pos;
    if (n > chunk) n = chunk;
    return nolm::Ok(Slice<const u8>(reinterpret_cast<const u8*>(data.data()) + pos, n));
  }
  void consume(usize n) { pos += n; }
};

// The text of the panic `f` raises ("<no panic>" when it returns).
template <class F>
std::string panic_text(F&& f) {
  auto r = nolm::std::panic::catch_unwind(f);
  if (r.is_ok()) return "<no panic>";
  return text(nolm::std::panicking::payload_as_str(nolm::AnyRef::of_box(r.error())));
}

}  // namespace nolm_test
