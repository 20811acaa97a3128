// The texts of the poisoning locks and their errors.

#include "std/src/sync/poison.h"

#include "core/src/fmt/builtins.h"

namespace nolm::std::sync::poison::internal {
namespace {

// Builds the texts of the poisoning locks once for every `T`: the templates in the header pass in
// only a flag or a type-erased `DebugRef`, never the guard itself.
constexpr Str POISONED = "poisoned lock: another task failed inside";
constexpr Str WOULD_BLOCK = "try_lock failed because the operation would block";

// Shown in place of a value that another thread holds locked.
struct LockedPlaceholder {};

}  // namespace
}  // namespace nolm::std::sync::poison::internal

// Must stay ahead of `debug_lock`, which formats the placeholder through this specialisation;
// `write_str` keeps the marker free of quotes.
template <>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::internal::LockedPlaceholder> {
  static Result fmt(const nolm::std::sync::poison::internal::LockedPlaceholder&, Formatter& f) {
    return f.write_str("<locked>");
  }
};

namespace nolm::std::sync::poison::internal {

core::fmt::Result poison_error_display(core::fmt::Formatter& f) {
  return f.pad(POISONED);
}

core::fmt::Result poison_error_debug(core::fmt::Formatter& f) {
  return f.debug_struct("PoisonError").finish_non_exhaustive();
}

core::fmt::Result try_lock_error_display(bool would_block, core::fmt::Formatter& f) {
  return f.pad(would_block ? WOULD_BLOCK : POISONED);
}

core::fmt::Result try_lock_error_debug(bool would_block, core::fmt::Formatter& f) {
  // Padded as plain text, so no quotes appear; the `(..)` stands for the guard, which is not
  // available here.
  return f.pad(would_block ? Str("WouldBlock") : Str("Poisoned(..)"));
}

core::fmt::Result debug_lock(core::fmt::Formatter& f, Str name, const core::fmt::DebugRef* data,
                             bool poisoned) {
  core::fmt::DebugStruct d = f.debug_struct(name);
  // Null means the try-lock would have blocked. A poisoned lock still passes its value, so a
  // `Mutex` holding 1 gives `Mutex { data: 1, poisoned: true, .. }`.
  if (data != nullptr) {
    d.field("data", *data);
  } else {
    d.field("data", LockedPlaceholder{});
  }
  d.field("poisoned", poisoned);
  return d.finish_non_exhaustive();
}

}  // namespace nolm::std::sync::poison::internal
