// Scripted streams for the buffered-stream tests.
//
// `ScriptedWriter` records every call made to it (the bytes of each
// `write`, the slices of each `write_vectored`, each `flush`) and answers
// each write call from a script of steps: accept everything, accept n
// bytes, fail, be interrupted, or panic. When the script is exhausted it
// accepts everything. The log and the script live outside the writer (the
// writer is moved into the stream under test), in a `WriterLog`.
//
// `ScriptedReader` serves a fixed text, at most `max_chunk` bytes per read,
// and records the length of every read request; it can be told to fail
// its next read.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"
#include "support/text.h"

namespace buffered_test {

using nolm::Slice;
using nolm::u8;
using nolm::Unit;
using nolm::usize;
namespace io = nolm::std::io;

using nolm_test::bytes;
using nolm_test::text;

struct Step {
  enum Kind { AcceptAll, Accept, Fail, Interrupt, Panic } kind;
  usize n = 0;
};
inline Step accept(usize n) {
  return {Step::Accept, n};
}
inline Step accept_all() {
  return {Step::AcceptAll, 0};
}
inline Step fail() {
  return {Step::Fail, 0};
}
inline Step interrupt() {
  return {Step::Interrupt, 0};
}
inline Step panic_step() {
  return {Step::Panic, 0};
}

struct WriterLog {
  std::vector<std::string> calls;  // "abc" for write, "v:a|bc" for write_vectored, "flush"
  std::string accepted;            // every byte the writer took, in order
  std::deque<Step> script;
};

struct ScriptedWriter : io::Write<ScriptedWriter> {
  WriterLog* log;
  bool vectored = false;

  explicit ScriptedWriter(WriterLog& l, bool is_vectored = false)
      : log(&l), vectored(is_vectored) {}

  io::Result<usize> write(Slice<const u8> buf) {
    log->calls.push_back(text(buf));
    return answer(buf.len, [&](usize n) { log->accepted += text(Slice<const u8>(buf.ptr, n)); });
  }

  io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) {
    std::string call = "v:";
    std::string all;
    for (usize i = 0; i < bufs.len; ++i) {
      if (i != 0) call += "|";
      call += text(bufs.ptr[i].as_slice());
      all += text(bufs.ptr[i].as_slice());
    }
    log->calls.push_back(call);
    return answer(all.size(), [&](usize n) { log->accepted += all.substr(0, n); });
  }
  bool is_write_vectored() const { return vectored; }

  io::Result<Unit> flush() {
    log->calls.push_back("flush");
    return nolm::Ok();
  }

 private:
  template <class Take>
  io::Result<usize> answer(usize len, Take take) {
    Step step = accept_all();
    if (!log->script.empty()) {
      step = log->script.front();
      log->script.pop_front();
    }
    switch (step.kind) {
      case Step::AcceptAll:
        take(len);
        return nolm::Ok(len);
      case Step::Accept: {
        usize n = step.n < len ? step.n : len;
        take(n);
        return nolm::Ok(n);
      }
      case Step::Fail:
        return nolm::Err(io::Error::from(io::ErrorKind::BrokenPipe));
      case Step::Interrupt:
        return nolm::Err(io::Error::from_raw_os_error(4));  // EINTR
      case Step::Panic:
        NOLM_PANIC("scripted writer panicked");
    }
    return nolm::Ok(usize(0));
  }
};

struct ScriptedReader : io::Read<ScriptedReader> {
  std::string data;
  usize max_chunk;
  usize pos = 0;
  std::vector<usize>* requests;  // the length of every read request
  bool fail_next = false;

  ScriptedReader(std::string d, std::vector<usize>& r, usize chunk = ~usize(0))
      : data(std::move(d)), max_chunk(chunk), requests(&r) {}

  io::Result<usize> read(Slice<u8> buf) {
    requests->push_back(buf.len);
    if (fail_next) {
      fail_next = false;
      return nolm::Err(io::Error::from(io::ErrorKind::ConnectionReset));
    }
    usize n = data.size() - pos;
    if (n > buf.len) n = buf.len;
    if (n > max_chunk) n = max_chunk;
    if (n != 0) __builtin_memcpy(buf.ptr, data.data() + pos, n);
    pos += n;
    return nolm::Ok(n);
  }
};

}  // namespace buffered_test

template <>
struct nolm::core::fmt::Debug<buffered_test::ScriptedWriter> {
  static Result fmt(const buffered_test::ScriptedWriter&, Formatter& f) {
    return f.write_str("ScriptedWriter");
  }
};
template <>
struct nolm::core::fmt::Debug<buffered_test::ScriptedReader> {
  static Result fmt(const buffered_test::ScriptedReader&, Formatter& f) {
    return f.write_str("ScriptedReader");
  }
};
