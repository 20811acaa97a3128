#include "std/src/io/impls.h"

namespace nolm::std::io::impls {

usize append_slices(::nolm::alloc::vec::Vec<u8>& vec, Slice<const IoSlice> bufs) {
  usize total = 0;
  for (const IoSlice& b : bufs) {
    // A total past the address space cannot be reserved; saturating makes
    // the reservation fail as a capacity overflow.
    if (__builtin_add_overflow(total, b.len(), &total)) total = ~usize(0);
  }
  vec.reserve(total);
  for (const IoSlice& b : bufs) vec.extend_from_slice(b.as_slice());
  return total;
}

}  // namespace nolm::std::io::impls
