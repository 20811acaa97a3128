/*
 * Formats a panic message lazily: fill() builds the string on first need and keeps it, so get()
 * and take_box() share one formatting. fmt() is const and cannot store a string, so without one it
 * writes the arguments straight out.
 */
#include "std/src/panicking/payloads.h"

#include "alloc/src/fmt.h"
#include "std/src/process.h"

namespace nolm::std::panicking {

void payload_taken() {
  process::abort();
}

namespace panic_handler {

::nolm::alloc::string::String& FormatStringPayload::fill() {
  if (string_.is_none()) string_ = ::nolm::alloc::fmt::format(*inner_);
  return *string_;
}

core::fmt::Result FormatStringPayload::fmt(core::fmt::Formatter& f) const {
  if (string_.is_some()) return f.write_str(string_->as_str());
  return f.write_fmt(*inner_);
}

// Afterwards string_ still holds a value, so a later get() sees an empty string.
BoxAny FormatStringPayload::take_box() {
  // The string moves into the box; an empty one stays behind.
  ::nolm::alloc::string::String taken = ::std::move(fill());
  *string_ = ::nolm::alloc::string::String();
  return BoxAny::from(::std::move(taken));
}

AnyRef FormatStringPayload::get() {
  return AnyRef::of(fill());
}

}  // namespace panic_handler
}  // namespace nolm::std::panicking
