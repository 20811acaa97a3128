#include "std/src/panicking/hook.h"

#include "core/src/panicking.h"

namespace nolm::std::panicking {

constinit sync::RwLock<Hook> HOOK;

namespace {

void check_not_panicking() {
  if (thread::panicking()) {
    static constexpr Location loc = Location::at("library/std/src/panicking", __LINE__, 1);
    core::panicking::panic("cannot modify the panic hook from a panicking thread", loc);
  }
}

// Swaps `next` into the store and returns what it held. A poisoned store
// is used as it is: its value is always a whole hook.
Hook swap(Hook next) {
  auto guard = sync::ignore_poison(HOOK.write());
  Hook old = *guard;
  *guard = next;
  return old;
}

}  // namespace

void set_hook(BoxedHook hook) {
  check_not_panicking();
  Hook old = swap(Hook::custom(::std::move(hook)));
  // Dropped outside the lock.
  (void)old.take();
}

BoxedHook take_hook() {
  check_not_panicking();
  Hook old = swap(Hook());
  if (old.is_default())
    return BoxedHook::from([](const PanicHookInfo& info) { default_hook(info); });
  return old.take();
}

}  // namespace nolm::std::panicking
