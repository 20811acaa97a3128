// `PreExecFn`: an owned, type-erased closure run in a forked child just
// before the program is executed (`Box<dyn FnMut() -> io::Result<()>>`).
//
// The closure lives in a block of its own size and alignment from the
// allocator (none for an empty class), described by a table {drop, size,
// align, call}. It may run any number of times (once per spawn of its
// command).
//
// It runs in the forked child between fork and exec (or, for `exec`, in
// the current process just before the exec). The child is a copy of the
// whole process with only the spawning thread in it: a lock another
// thread held at the fork stays held there for ever, and state it was
// changing stays half-changed. So a closure should keep to
// async-signal-safe calls. The library's own part is handled: the child's
// copy of ENV_LOCK is reset (the spawn's read hold kept writers out, so
// the environment is whole), and no lock of the spawn is held while the
// closures run, so reading and setting variables works. Anything else
// that locks (printing, other library locks, C-library locks without fork
// handlers) may hang when other threads exist.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/erased_box.h"
#include "core/src/mem/relocate.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"

namespace nolm::std::sys::process::unix {

class PreExecFn {
 public:
  struct VTable {
    void (*drop)(void* self);
    usize size;
    usize align;
    io::Result<Unit> (*call)(void* self);
  };

  template <class F>
  static PreExecFn from(F f) {
    using V = ::std::remove_cvref_t<F>;
    static_assert(::std::is_invocable_r_v<io::Result<Unit>, V&>,
                  "a pre-exec closure takes nothing and returns io::Result<Unit>");
    return PreExecFn(::nolm::alloc::boxed::new_erased<V>(::std::move(f)), &VTableFor<V>::value);
  }

  PreExecFn(PreExecFn&& o) noexcept : data_(o.data_), vtable_(o.vtable_) { o.vtable_ = nullptr; }
  PreExecFn& operator=(PreExecFn&& o) noexcept {
    if (this != &o) {
      ::nolm::alloc::boxed::release_erased(data_, vtable_);
      data_ = o.data_;
      vtable_ = o.vtable_;
      o.vtable_ = nullptr;
    }
    return *this;
  }
  PreExecFn(const PreExecFn&) = delete;
  PreExecFn& operator=(const PreExecFn&) = delete;
  ~PreExecFn() { ::nolm::alloc::boxed::release_erased(data_, vtable_); }

  io::Result<Unit> operator()() { return vtable_->call(data_); }

 private:
  template <class V>
  struct VTableFor {
    static io::Result<Unit> call(void* p) { return (*static_cast<V*>(p))(); }
    static constexpr VTable value{&::nolm::alloc::boxed::erased_drop<V>,
                                  ::nolm::alloc::boxed::erased_size<V>, alignof(V), &call};
  };

  PreExecFn(void* data, const VTable* vtable) : data_(data), vtable_(vtable) {}

  void* data_;
  const VTable* vtable_;
};
static_assert(sizeof(PreExecFn) == 2 * sizeof(void*));

}  // namespace nolm::std::sys::process::unix

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::process::unix::PreExecFn);
