// The four concrete panic payloads.
//
//   StaticStrPayload     a static text; never allocates
//   FormatStringPayload  format arguments, formatted into an owned string on
//                        first use (a hook asking for the payload, or the
//                        unwinder taking it out); a panic nobody looks at
//                        never formats
//   Payload<A>           the value of `begin_panic` (a static text), held
//                        until taken; asking an emptied one aborts
//   RewrapBox            an already boxed value, re-raised by
//                        `resume_unwind`; its Display is "Box<dyn Any>"
//
// Each lives on the panicking frame's stack and is seen by the handler and
// the unwinding runtime through a `PanicPayload` fat pointer.
#pragma once

#include <utility>

#include "alloc/src/string.h"
#include "alloc/src/boxed_any.h"
#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/formatter.h"
#include "core/src/option.h"
#include "core/src/panic/payload.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::panicking {

// Ends the process: a payload was asked for after it had been taken out.
[[noreturn]] NOLM_API NOLM_COLD void payload_taken();

namespace panic_handler {

class StaticStrPayload {
 public:
  explicit StaticStrPayload(Str text) : text_(text) {}

  core::fmt::Result fmt(core::fmt::Formatter& f) const { return f.write_str(text_); }
  BoxAny take_box() { return BoxAny::from(text_); }
  AnyRef get() { return AnyRef::of(text_); }
  Option<Str> as_str() { return text_; }

 private:
  Str text_;
};

class FormatStringPayload {
 public:
  explicit FormatStringPayload(const core::fmt::Arguments& args) : inner_(&args) {}

  NOLM_API core::fmt::Result fmt(core::fmt::Formatter& f) const;
  NOLM_API BoxAny take_box();
  NOLM_API AnyRef get();

 private:
  ::nolm::alloc::string::String& fill();

  Option<::nolm::alloc::string::String> string_;
  const core::fmt::Arguments* inner_;
};

}  // namespace panic_handler

// `begin_panic`'s payload (a namespace of its own beside the function).
namespace begin_panic_payload {

template <class A>
class Payload {
 public:
  explicit Payload(A value) : inner_(::std::move(value)) {}

  core::fmt::Result fmt(core::fmt::Formatter& f) const {
    if (inner_.is_none()) payload_taken();
    return core::fmt::Display<A>::fmt(*inner_, f);
  }
  BoxAny take_box() {
    if (inner_.is_none()) payload_taken();
    A value = ::std::move(*inner_);
    inner_ = None;
    return BoxAny::from(::std::move(value));
  }
  AnyRef get() {
    if (inner_.is_none()) payload_taken();
    return AnyRef::of(*inner_);
  }

 private:
  Option<A> inner_;
};

}  // namespace begin_panic_payload

// `resume_unwind`'s payload.
namespace resume_unwind_payload {

class RewrapBox {
 public:
  explicit RewrapBox(BoxAny payload) : payload_(::std::move(payload)) {}

  core::fmt::Result fmt(core::fmt::Formatter& f) const { return f.write_str("Box<dyn Any>"); }
  BoxAny take_box() { return ::std::move(payload_); }
  AnyRef get() { return AnyRef::of_box(payload_); }

 private:
  BoxAny payload_;
};

}  // namespace resume_unwind_payload

}  // namespace nolm::std::panicking
