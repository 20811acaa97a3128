// The panic hook store and its rules.
//
// `HOOK` is a poisoning reader-writer lock around a `Hook`: `Default` (the
// report of `default_hook`) or `Custom` (a `BoxedHook`, an owned callable
// taking `const PanicHookInfo&`, which must be callable from any number of
// threads at once). Statically it holds `Default`.
//
// Every panicking thread runs the hook under the read lock, so `set_hook`
// and `take_hook` wait for running hooks. Both refuse to run on a panicking
// thread (panic "cannot modify the panic hook from a panicking thread").
// The old hook is dropped only after the write lock is released, so a
// hook's destructor never runs under the lock.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/erased_box.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/panic/panic_hook_info.h"
#include "std/src/sync/poison/rwlock.h"

namespace nolm::std::panicking {

using panic::PanicHookInfo;

// An owned, type-erased hook callable (`Box<dyn Fn(&PanicHookInfo)>`).
class BoxedHook {
 public:
  struct VTable {
    void (*drop)(void* self);
    usize size;
    usize align;
    void (*call)(const void* self, const PanicHookInfo& info);
  };

  // Moves `f` into a new block; `f(info)` must be callable on a const `F`.
  template <class F>
  static BoxedHook from(F f) {
    using V = ::std::remove_cvref_t<F>;
    static_assert(::std::is_invocable_v<const V&, const PanicHookInfo&>,
                  "a panic hook takes const PanicHookInfo&");
    return BoxedHook(::nolm::alloc::boxed::new_erased<V>(::std::move(f)), &VTableFor<V>::value);
  }

  constexpr BoxedHook() noexcept : data_(nullptr), vtable_(nullptr) {}
  BoxedHook(BoxedHook&& o) noexcept : data_(o.data_), vtable_(o.vtable_) { o.vtable_ = nullptr; }
  BoxedHook& operator=(BoxedHook&& o) noexcept(false) {
    if (this != &o) {
      release();
      data_ = o.data_;
      vtable_ = o.vtable_;
      o.vtable_ = nullptr;
    }
    return *this;
  }
  BoxedHook(const BoxedHook&) = delete;
  BoxedHook& operator=(const BoxedHook&) = delete;
  ~BoxedHook() noexcept(false) { release(); }

  // False for a moved-from or default-made box.
  bool has_value() const { return vtable_ != nullptr; }

  // The two words without ownership, and back.
  struct Raw {
    void* data;
    const VTable* vtable;
  };
  Raw into_raw() && {
    Raw raw{data_, vtable_};
    vtable_ = nullptr;
    return raw;
  }
  static BoxedHook from_raw(Raw raw) { return BoxedHook(raw.data, raw.vtable); }
  void operator()(const PanicHookInfo& info) const { vtable_->call(data_, info); }

 private:
  template <class V>
  struct VTableFor {
    static void call(const void* self, const PanicHookInfo& info) {
      (*static_cast<const V*>(self))(info);
    }
    static constexpr VTable value{&::nolm::alloc::boxed::erased_drop<V>,
                                  ::nolm::alloc::boxed::erased_size<V>, alignof(V), &call};
  };

  BoxedHook(void* data, const VTable* vtable) : data_(data), vtable_(vtable) {}
  void release() { ::nolm::alloc::boxed::release_erased(data_, ::std::exchange(vtable_, nullptr)); }

  void* data_;
  const VTable* vtable_;  // null: no callable
};
static_assert(sizeof(BoxedHook) == 2 * sizeof(void*));

// The hook store's value: `Default` while no callable is held, else the
// two words of a `BoxedHook` it owns. Trivially destructible on purpose:
// the store is never destroyed, so a panic raised by an exit handler or a
// late destructor still finds its hook. Ownership leaves only by `take`.
class Hook {
 public:
  constexpr Hook() noexcept : raw_{nullptr, nullptr} {}
  static Hook custom(BoxedHook hook) { return Hook(::std::move(hook).into_raw()); }

  bool is_default() const { return raw_.vtable == nullptr; }
  // Runs the custom hook (`is_default()` must be false).
  void call(const PanicHookInfo& info) const { raw_.vtable->call(raw_.data, info); }
  // Moves the callable out (an empty box for `Default`), leaving `Default`.
  BoxedHook take() {
    BoxedHook::Raw raw = raw_;
    raw_ = BoxedHook::Raw{nullptr, nullptr};
    return BoxedHook::from_raw(raw);
  }

 private:
  explicit Hook(BoxedHook::Raw raw) : raw_(raw) {}

  BoxedHook::Raw raw_;
};
static_assert(::std::is_trivially_destructible_v<Hook>);

NOLM_API extern sync::RwLock<Hook> HOOK;

// Installs `hook` (a callable or a `BoxedHook`) as the panic hook.
NOLM_API void set_hook(BoxedHook hook);
template <class F>
requires(!::std::is_same_v<::std::remove_cvref_t<F>, BoxedHook>) void set_hook(F&& hook) {
  set_hook(BoxedHook::from(::std::forward<F>(hook)));
}

// Restores the default hook and returns the one that was installed; on a
// store holding the default, a callable that calls `default_hook`.
NOLM_API BoxedHook take_hook();

// The default report on standard error.
NOLM_API void default_hook(const PanicHookInfo& info);

}  // namespace nolm::std::panicking
