// The out-of-line parts of the re-entrant lock.

#include "std/src/sync/reentrant_lock.h"

#include "core/src/panicking.h"

namespace nolm::std::sync::reentrant_lock {

// lock calls this before it raises the count, so the panic leaves lock_count_ at its maximum and
// still equal to the levels already held.
void panic_lock_count_overflow() {
  static constexpr Location loc = Location::at("library/std/src/sync/reentrant_lock", __LINE__, 5);
  core::panicking::panic("lock count overflow in reentrant mutex", loc);
}

namespace {
struct Locked {};
}  // namespace

}  // namespace nolm::std::sync::reentrant_lock

// Goes through write_str, so the marker appears bare, without quotes. The specialisation has to
// come before debug_reentrant_lock, whose field call on Locked{} needs it.
template <>
struct nolm::core::fmt::Debug<nolm::std::sync::reentrant_lock::Locked> {
  static Result fmt(const nolm::std::sync::reentrant_lock::Locked&, Formatter& f) {
    return f.write_str("<locked>");
  }
};

namespace nolm::std::sync::reentrant_lock {

core::fmt::Result debug_reentrant_lock(core::fmt::Formatter& f, const core::fmt::DebugRef* data) {
  core::fmt::DebugStruct d = f.debug_struct("ReentrantLock");
  if (data != nullptr) {
    d.field("data", *data);
  } else {
    d.field("data", Locked{});
  }
  return d.finish_non_exhaustive();
}

}  // namespace nolm::std::sync::reentrant_lock
