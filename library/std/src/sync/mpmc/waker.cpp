// Waiter lists of the channels.

#include "std/src/sync/mpmc/waker.h"

namespace nolm::std::sync::mpmc::waker {

namespace {

// Holds a futex mutex for one scope.
class Locked {
 public:
  explicit Locked(sys::sync::Mutex& m) : m_(m) { m_.lock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { m_.unlock(); }

 private:
  sys::sync::Mutex& m_;
};

}  // namespace

// Every waiter removes its own entry before it returns, and a waiter keeps
// its channel alive, so a waker being destroyed normally lists nobody; any
// entries left only release their context references.
Waker::~Waker() = default;

void Waker::register_with_packet(Operation oper, void* packet, const Context& cx) {
  selectors_.push(Entry{oper, packet, cx});
}

Option<Entry> Waker::unregister(Operation oper) {
  for (usize i = 0; i < selectors_.len(); ++i) {
    if (selectors_[i].oper == oper) return selectors_.remove(i);
  }
  return None;
}

Option<Entry> Waker::try_select() {
  if (selectors_.is_empty()) return None;
  usize me = context::current_thread_id();
  for (usize i = 0; i < selectors_.len(); ++i) {
    Entry& e = selectors_[i];
    // A thread never completes its own wait (it could be listed as both a
    // sender and a receiver of one rendezvous channel).
    if (e.cx.thread_id() == me) continue;
    if (e.cx.try_select(Selected::operation(e.oper))) {
      e.cx.store_packet(e.packet);
      e.cx.unpark();
      return selectors_.remove(i);
    }
  }
  return None;
}

void Waker::disconnect() {
  for (Entry& e : selectors_) {
    if (e.cx.try_select(Selected::disconnected())) e.cx.unpark();
  }
}

void SyncWaker::register_(Operation oper, const Context& cx) {
  Locked l(lock_);
  inner_.register_(oper, cx);
  update_is_empty();
}

Option<Entry> SyncWaker::unregister(Operation oper) {
  Locked l(lock_);
  Option<Entry> e = inner_.unregister(oper);
  update_is_empty();
  return e;
}

void SyncWaker::disconnect() {
  Locked l(lock_);
  inner_.disconnect();
  update_is_empty();
}

void SyncWaker::notify_slow() {
  Locked l(lock_);
  if (!is_empty_.load(::std::memory_order_seq_cst)) {
    // The removed entry (and its context reference) is dropped here.
    (void)inner_.try_select();
    update_is_empty();
  }
}

}  // namespace nolm::std::sync::mpmc::waker
