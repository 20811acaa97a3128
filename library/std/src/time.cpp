// The panics of point-in-time arithmetic and the text of `SystemTimeError`.

#include "std/src/time.h"

#include "core/src/panicking.h"

namespace nolm::std::time {

namespace internal {

namespace {
// Both clocks share these two texts, so a `SystemTime` overflow also says "instant"; only the
// location tells them apart.
constexpr Str ADD_OVERFLOW = "overflow when adding duration to instant";
constexpr Str SUB_OVERFLOW = "overflow when subtracting duration from instant";
constexpr Str FILE = "library/std/src/time";
}  // namespace

void panic_instant_add_overflow() {
  // A fixed location, not the caller's. It is static so that the reference passed on stays valid
  // while the panic unwinds this frame.
  static constexpr Location loc = Location::at(FILE, 430, 33);
  core::panicking::panic(ADD_OVERFLOW, loc);
}
void panic_instant_sub_overflow() {
  static constexpr Location loc = Location::at(FILE, 446, 33);
  core::panicking::panic(SUB_OVERFLOW, loc);
}
void panic_system_time_add_overflow() {
  static constexpr Location loc = Location::at(FILE, 614, 31);
  core::panicking::panic(ADD_OVERFLOW, loc);
}
void panic_system_time_sub_overflow() {
  static constexpr Location loc = Location::at(FILE, 630, 31);
  core::panicking::panic(SUB_OVERFLOW, loc);
}

}  // namespace internal

core::fmt::Result display_system_time_error(core::fmt::Formatter& f) {
  // A failed write is returned to the caller unchanged.
  return f.write_str("second time provided was later than self");
}

}  // namespace nolm::std::time
