// `BoxFnOnce`: an owned, type-erased closure taking nothing and returning
// nothing, to be run at most once (`Box<dyn FnOnce() + Send>`).
//
// The closure lives in a block of its own size and alignment from the
// allocator (none for an empty class), described by a table {drop, size,
// align, call}. `std::move(b).call_once()` runs it and then destroys and
// frees it, also when it panics; destroying a box that was never run drops
// the closure without running it. A moved-from or default-made box holds
// nothing; running one is a caller error.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/erased_box.h"
#include "core/src/primitive.h"

namespace nolm::std::thread {

class BoxFnOnce {
 public:
  struct VTable {
    void (*drop)(void* self);  // runs the destructor only
    usize size;                // 0 for an empty class: no block
    usize align;
    void (*call)(void* self);  // runs the closure; the box destroys it afterwards
  };

  template <class F>
  static BoxFnOnce from(F f) {
    using V = ::std::remove_cvref_t<F>;
    static_assert(::std::is_invocable_v<V&>, "a run-once closure takes no arguments");
    return BoxFnOnce(::nolm::alloc::boxed::new_erased<V>(::std::move(f)), &VTableFor<V>::value);
  }

  constexpr BoxFnOnce() noexcept : data_(nullptr), vtable_(nullptr) {}
  BoxFnOnce(BoxFnOnce&& o) noexcept : data_(o.data_), vtable_(o.vtable_) { o.vtable_ = nullptr; }
  BoxFnOnce& operator=(BoxFnOnce&& o) noexcept {
    if (this != &o) {
      release(data_, vtable_);
      data_ = o.data_;
      vtable_ = o.vtable_;
      o.vtable_ = nullptr;
    }
    return *this;
  }
  BoxFnOnce(const BoxFnOnce&) = delete;
  BoxFnOnce& operator=(const BoxFnOnce&) = delete;
  ~BoxFnOnce() {
    const VTable* vt = vtable_;
    vtable_ = nullptr;
    release(data_, vt);
  }

  bool has_value() const { return vtable_ != nullptr; }

  // Runs the closure, then destroys and frees it (on the unwinding path
  // too).
  void call_once() && {
    struct Release {
      void* data;
      const VTable* vt;
      ~Release() { BoxFnOnce::release(data, vt); }
    } release{data_, vtable_};
    vtable_ = nullptr;
    release.vt->call(release.data);
  }

 private:
  template <class V>
  struct VTableFor {
    static void call(void* p) { (*static_cast<V*>(p))(); }
    static constexpr VTable value{&::nolm::alloc::boxed::erased_drop<V>,
                                  ::nolm::alloc::boxed::erased_size<V>, alignof(V), &call};
  };

  BoxFnOnce(void* data, const VTable* vtable) : data_(data), vtable_(vtable) {}
  static void release(void* data, const VTable* vt) {
    ::nolm::alloc::boxed::release_erased(data, vt);
  }

  void* data_;
  const VTable* vtable_;  // null: nothing held
};
static_assert(sizeof(BoxFnOnce) == 2 * sizeof(void*));

}  // namespace nolm::std::thread
