// Fixture: a print that an output capture takes leaves the standard output
// uncreated. The program defines its own `__nolm_alloc` family (which the
// library's calls resolve to) and counts the requests for blocks of the
// standard output's buffer size while a print runs; the counts, then the
// captured text, go to descriptor 1 with plain write calls.
#include <string.h>
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/alloc.h"
#include "std/src/io/stdio.h"

namespace {
bool watching = false;
int buffer_sized_blocks = 0;

void note(size_t size) {
  if (watching && size == nolm::std::io::stdio::STDOUT_BUF_SIZE) ++buffer_sized_blocks;
}

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}
}  // namespace

extern "C" void* __nolm_alloc(size_t size, size_t align) {
  note(size);
  return __rdl_alloc(size, align);
}
extern "C" void* __nolm_alloc_zeroed(size_t size, size_t align) {
  note(size);
  return __rdl_alloc_zeroed(size, align);
}
extern "C" void* __nolm_realloc(void* ptr, size_t old_size, size_t align, size_t new_size) {
  note(new_size);
  return __rdl_realloc(ptr, old_size, align, new_size);
}
extern "C" void __nolm_dealloc(void* ptr, size_t size, size_t align) {
  __rdl_dealloc(ptr, size, align);
}

namespace {

namespace io = nolm::std::io;

// Runs `print` and says how many buffer-sized blocks it asked for.
template <class F>
void count_blocks(const char* what, F print) {
  buffer_sized_blocks = 0;
  watching = true;
  print();
  watching = false;
  say(std::string(what) + ": " + std::to_string(buffer_sized_blocks) + "\n");
}

int run() {
  io::stdio::LocalStream sink = io::stdio::LocalStream::make(nolm::alloc::vec::Vec<nolm::u8>());
  (void)io::set_output_capture(nolm::Some(sink));
  count_blocks("captured print", [] { NOLM_PRINTLN("captured {}", 1); });
  (void)io::set_output_capture(nolm::None);
  {
    auto locked = sink->lock();
    const nolm::alloc::vec::Vec<nolm::u8>& bytes = *locked.value();
    say(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.len()));
  }
  // The first real print creates the stream and its buffer.
  count_blocks("first real print", [] { NOLM_PRINTLN("real {}", 2); });
  return 0;
}

}  // namespace

NOLM_MAIN(run)
