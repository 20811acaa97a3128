// The fallback destructor list, run by the guard key at thread exit.

#include <utility>

#include "alloc/src/vec/vec.h"
#include "core/src/panicking.h"
#include "std/src/rt.h"
#include "std/src/sys/thread_local/destructors.h"
#include "std/src/sys/thread_local/guard/key.h"

namespace nolm::std::sys::thread_local_::destructors::list {

namespace {

struct Entry {
  void* addr;
  Dtor dtor;
};

// The calling thread's list: an in-use flag (0 free, -1 in use) and the
// parts of a `Vec<Entry>` (capacity 0: no storage). Plain data, so the
// compiler registers no destructor for it and it is usable at any point of
// the thread's life.
struct DtorList {
  isize borrow;
  usize capacity;
  Entry* ptr;
  usize len;
};

__attribute__((tls_model("initial-exec"))) constinit thread_local DtorList DTORS{0, 0, nullptr, 0};

::nolm::alloc::vec::Vec<Entry> take_entries(DtorList& list) {
  if (list.capacity == 0) return ::nolm::alloc::vec::Vec<Entry>::new_();
  auto v = ::nolm::alloc::vec::Vec<Entry>::from_raw_parts(list.ptr, list.len, list.capacity);
  list.capacity = 0;
  list.ptr = nullptr;
  list.len = 0;
  return v;
}

void put_entries(DtorList& list, ::nolm::alloc::vec::Vec<Entry>&& v) {
  list.ptr = v.into_raw_parts(&list.len, &list.capacity);
}

// Holds the list's entries as a vector while it grows and puts them back
// (and marks the list free) however the scope ends.
class Borrowed {
 public:
  explicit Borrowed(DtorList& list) : list_(list), entries_(take_entries(list)) {}
  ~Borrowed() {
    put_entries(list_, ::std::move(entries_));
    list_.borrow = 0;
  }
  ::nolm::alloc::vec::Vec<Entry>& entries() { return entries_; }

 private:
  DtorList& list_;
  ::nolm::alloc::vec::Vec<Entry> entries_;
};

}  // namespace

void register_(void* addr, Dtor dtor) {
  DtorList& list = DTORS;
  // Only a registration made while the list grows (that is, from inside the
  // global allocator) can find it in use.
  if (list.borrow != 0) rt::rtabort("the global allocator may not use TLS with destructors");
  list.borrow = -1;
  guard::key::enable();
  Borrowed borrowed(list);
  borrowed.entries().push(Entry{addr, dtor});
}

void run() {
  DtorList& list = DTORS;
  for (;;) {
    if (list.borrow != 0) core::cell::panic_already_borrowed();
    list.borrow = -1;
    if (list.len == 0) {
      // Dropping the (empty) vector frees its storage.
      take_entries(list);
      list.borrow = 0;
      return;
    }
    list.len -= 1;
    Entry entry = list.ptr[list.len];
    list.borrow = 0;
    entry.dtor(entry.addr);
  }
}

}  // namespace nolm::std::sys::thread_local_::destructors::list
