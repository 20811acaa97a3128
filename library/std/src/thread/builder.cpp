#include "std/src/thread/builder.h"

#include "core/src/num/int_parse.h"
#include "std/src/env.h"

namespace nolm::std::thread {

constinit ::std::atomic<usize> Builder::MIN{0};

usize Builder::read_min_stack() {
  usize size = DEFAULT_MIN_STACK_SIZE;
  if (Option<ffi::OsString> text = env::var_os("NOLM_MIN_STACK"); text.is_some()) {
    if (Option<Str> s = text->as_os_str().to_str(); s.is_some()) {
      auto parsed = core::num::from_str<usize>(*s);
      if (parsed.is_ok()) size = parsed.value();
    }
  }
  // 0 marks "not yet read"; a request for 0 bytes means the C library's
  // minimum, and so does 1.
  if (size == 0) size = 1;
  MIN.store(size, ::std::memory_order_relaxed);
  return size;
}

}  // namespace nolm::std::thread
