// Runs a callable that is expected to panic and returns the panic's
// message, or nothing when it returned normally; and the text of a caught
// payload.
#pragma once

#include <optional>
#include <string>

#include "alloc/src/string.h"
#include "core/src/str/str.h"
#include "std/src/panic.h"

namespace nolm_test {

// The text of a panic payload: a formatted (`String`) or a plain (`Str`)
// message.
inline std::string payload_text(const nolm::alloc::boxed::BoxAny& payload) {
  if (const auto* s = payload.downcast_ref<nolm::alloc::string::String>()) {
    nolm::Str t = s->as_str();
    return std::string(t.data(), t.size());
  }
  if (const auto* s = payload.downcast_ref<nolm::Str>()) return std::string(s->data(), s->size());
  return std::string("<non-text payload>");
}

template <class F>
std::optional<std::string> panic_message(F&& f) {
  auto result = nolm::std::panic::catch_unwind(f);
  if (result.is_ok()) return std::nullopt;
  return payload_text(result.error());
}

}  // namespace nolm_test
