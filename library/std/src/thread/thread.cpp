// Thread handles: name checks, name lookup, parking through the handle.

#include "std/src/thread/thread.h"

#include <atomic>

#include "core/src/fmt/builders.h"
#include "core/src/fmt/vocabulary.h"
#include "core/src/result.h"
#include "core/src/slice/memchr.h"
#include "std/src/rt.h"

namespace nolm::std::thread {

using ::nolm::alloc::ffi::CStr;
using ::nolm::alloc::ffi::CString;
using ::nolm::alloc::ffi::NulError;
using ::nolm::alloc::string::String;

namespace {

// Names are usually short: a plain loop beats the word-at-a-time search
// up to the length the system keeps (15 bytes).
Option<usize> find_nul(Slice<const u8> bytes) {
  if (bytes.len <= 15) {
    for (usize i = 0; i < bytes.len; i++) {
      if (bytes.ptr[i] == 0) return i;
    }
    return None;
  }
  return core::slice::memchr::memchr(0, bytes);
}

// "main" with its NUL, for the thread that ran start-up.
const CStr& main_cname() {
  // The length 5 counts the four letters and the literal's own NUL. Being static, the object
  // outlives the call, so `cname` can hand out its address.
  static const CStr MAIN_NAME =
      CStr::from_bytes_with_nul_unchecked(Slice<const u8>(reinterpret_cast<const u8*>("main"), 5));
  return MAIN_NAME;
}

// A stored value of 0 means no main thread is recorded, so it matches no id. Relaxed order is
// enough because only the number itself is compared.
bool is_main(ThreadId id) {
  u64 main = rt::MAIN.load(::std::memory_order_relaxed);
  return main != 0 && main == id.as_u64();
}

}  // namespace

ThreadNameString ThreadNameString::from(String name, const Location& loc) {
  ::nolm::alloc::vec::Vec<u8> bytes = ::std::move(name).into_bytes();
  Option<usize> nul = find_nul(bytes.as_slice());
  if (NOLM_UNLIKELY(nul.is_some())) {
    // The error takes over the bytes along with the position of the first NUL: "ab\0c" gives 2.
    NulError error(*nul, ::std::move(bytes));
    core::result::unwrap_failed("thread name may not contain interior null bytes", &error,
                                &core::fmt::thunk<core::fmt::Debug, NulError>, loc);
  }
  // Skipping the NUL check is allowed here only because `find_nul` has just searched these same
  // bytes.
  CString c = CString::from_vec_unchecked(::std::move(bytes));
  // Read the length before `into_raw` gives up the block; it includes the NUL, so "ab" gives 3.
  // From here on `release` is responsible for freeing it.
  usize len = c.as_bytes_with_nul().len;
  const u8* ptr = reinterpret_cast<const u8*>(::std::move(c).into_raw());
  return ThreadNameString(CStr::from_bytes_with_nul_unchecked(Slice<const u8>(ptr, len)));
}

void ThreadNameString::release() {
  // Length 0 marks a moved-from object. An empty name still has length 1 for its NUL, so its block
  // is freed.
  if (c_.to_bytes_with_nul().len == 0) return;
  char* block = const_cast<char*>(c_.as_ptr());
  c_ = moved_from();
  // The temporary `CString` takes the block back and frees it at the end of this statement.
  CString::from_raw(block);
}

void PanicGuard::fire() {
  rt::rtabort("an irrecoverable error occurred while synchronizing threads");
}

Thread Thread::new_(ThreadId id, Option<String> name, const Location& loc) {
  if (name.is_none()) return new_unnamed(id);
  return Thread(
      ::nolm::alloc::sync::Arc<Inner>::make(id, ThreadNameString::from(::std::move(*name), loc)));
}

Thread Thread::new_unnamed(ThreadId id) {
  return Thread(::nolm::alloc::sync::Arc<Inner>::make(id, Option<ThreadNameString>(None)));
}

Option<Str> Thread::name() const {
  // The returned view points into the shared record, so it must not be used after the last handle
  // is gone.
  if (inner_->name.is_some()) return inner_->name->as_str();
  if (is_main(inner_->id)) return Str("main");
  return None;
}

Option<const CStr*> Thread::cname() const {
  if (inner_->name.is_some()) return &inner_->name->as_cstr();
  if (is_main(inner_->id)) return &main_cname();
  return None;
}

void Thread::unpark() const {
  inner_->parker.unpark();
}

void Thread::park() const {
  PanicGuard guard;
  inner_->parker.park();
  // Reached only when `park` returns normally; without it the guard's destructor would abort the
  // process after every park.
  guard.disarm();
}

void Thread::park_timeout(core::time::Duration timeout) const {
  PanicGuard guard;
  inner_->parker.park_timeout(timeout);
  guard.disarm();
}

}  // namespace nolm::std::thread

nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::thread::Thread>::fmt(
    const nolm::std::thread::Thread& t, Formatter& f) {
  nolm::std::thread::ThreadId id = t.id();
  // Going through `name()` shows `Some("main")` for the main thread even when its record stores no
  // name.
  Option<Str> name = t.name();
  return f.debug_struct("Thread").field("id", id).field("name", name).finish_non_exhaustive();
}
