// Multi-producer multi-consumer channels: the handles over the three
// flavours.
//
//   constructor          flavour   capacity   sending
//   channel<T>()         list      unbounded  never blocks
//   sync_channel<T>(n)   array     n > 0      blocks while full
//   sync_channel<T>(0)   zero      none       blocks until a receiver takes it
//
// A `Sender` or `Receiver` is a flavour tag and a pointer to the shared
// channel record (see counter.h). Copying a handle adds one to its side's
// count; when the last handle of a side goes, the channel is disconnected
// from that side: blocked waiters of the other side wake up, receivers
// still drain what was sent, senders get their message back. Every
// operation is safe from any number of threads at once.
//
// Timed operations take an absolute deadline on the monotonic clock; a
// timeout too large to represent waits without one.
#pragma once

#include <utility>

#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/time.h"
#include "std/src/sync/mpmc/array.h"
#include "std/src/sync/mpmc/counter.h"
#include "std/src/sync/mpmc/list.h"
#include "std/src/sync/mpmc/zero.h"
#include "std/src/sync/mpsc/error.h"
#include "std/src/time.h"

namespace nolm::std::sync::mpmc {

enum class Flavor : u8 { Array = 0, List = 1, Zero = 2 };

template <class T>
class Sender;
template <class T>
class Receiver;

namespace internal {

template <class T>
using ArrayCounter = counter::Counter<array::Channel<T>>;
template <class T>
using ListCounter = counter::Counter<list::Channel<T>>;
template <class T>
using ZeroCounter = counter::Counter<zero::Channel<T>>;

// Calls `f` with the flavour's channel record (`Counter<C>*`).
template <class T, class F>
decltype(auto) visit_counter(Flavor flavor, void* c, F&& f) {
  switch (flavor) {
    case Flavor::Array:
      return f(static_cast<ArrayCounter<T>*>(c));
    case Flavor::List:
      return f(static_cast<ListCounter<T>*>(c));
    case Flavor::Zero:
      break;
  }
  return f(static_cast<ZeroCounter<T>*>(c));
}

// Calls `f` with the flavour's channel.
template <class T, class F>
decltype(auto) visit(Flavor flavor, void* c, F&& f) {
  return visit_counter<T>(flavor, c, [&](auto* p) -> decltype(auto) { return f(p->chan); });
}

// Adds one handle to a side (`senders` or `receivers`).
template <class T>
void acquire(Flavor flavor, void* c, bool sender) {
  visit_counter<T>(flavor, c, [sender](auto* p) {
    counter::internal::acquire(sender ? p->senders : p->receivers);
  });
}

// Drops one handle of a side; the last one disconnects the channel from
// that side.
template <class T>
void release(Flavor flavor, void* c, bool sender) {
  visit_counter<T>(flavor, c, [sender]<class C>(counter::Counter<C>* p) {
    if (sender) {
      counter::release(p, &counter::Counter<C>::senders,
                       [](C& chan) { chan.disconnect_senders(); });
    } else {
      counter::release(p, &counter::Counter<C>::receivers,
                       [](C& chan) { chan.disconnect_receivers(); });
    }
  });
}

// The deadline `timeout` from now, or nothing when it cannot be represented.
inline Option<time::Instant> deadline_after(core::time::Duration timeout) {
  return time::Instant::now().checked_add(timeout);
}

// What both handle types are: the flavour tag and the record pointer, one
// handle of side `SENDER` of the record's count. A copy adds a handle, a
// move takes it over, destruction gives it up.
template <class T, bool SENDER>
class Handle {
 public:
  Handle(const Handle& o) : flavor_(o.flavor_), counter_(o.counter_) {
    acquire<T>(flavor_, counter_, SENDER);
  }
  Handle(Handle&& o) noexcept
      : flavor_(o.flavor_), counter_(::std::exchange(o.counter_, nullptr)) {}
  Handle& operator=(Handle o) noexcept {
    ::std::swap(flavor_, o.flavor_);
    ::std::swap(counter_, o.counter_);
    return *this;
  }
  ~Handle() {
    if (counter_ != nullptr) release<T>(flavor_, counter_, SENDER);
  }

  usize len() const {
    return visit([](auto& chan) { return chan.len(); });
  }
  bool is_empty() const { return len() == 0; }

 protected:
  Handle(Flavor f, void* c) : flavor_(f), counter_(c) {}
  template <class F>
  decltype(auto) visit(F&& f) const {
    return internal::visit<T>(flavor_, counter_, ::std::forward<F>(f));
  }

  Flavor flavor_;
  void* counter_;  // null after a move
};

}  // namespace internal

template <class T>
class Sender : private internal::Handle<T, true> {
  using Handle = internal::Handle<T, true>;

 public:
  using Handle::is_empty;
  using Handle::len;

  // Blocks while a bounded channel is full (a rendezvous channel: until a
  // receiver takes the message). Gives the message back when every
  // receiver is gone.
  core::result::Result<Unit, mpsc::SendError<T>> send(T msg) const {
    auto r = visit([&](auto& chan) { return chan.send(::std::move(msg), None); });
    if (r.is_ok()) return core::result::Ok();
    return core::result::Err(mpsc::SendError<T>{::std::move(r).error().into_inner()});
  }

  // Never blocks: `Full` when a bounded channel has no free slot (a
  // rendezvous channel: no receiver is waiting).
  core::result::Result<Unit, mpsc::TrySendError<T>> try_send(T msg) const {
    return visit([&](auto& chan) { return chan.try_send(::std::move(msg)); });
  }

  core::result::Result<Unit, mpsc::SendTimeoutError<T>> send_timeout(
      T msg, core::time::Duration timeout) const {
    return send_deadline(::std::move(msg), internal::deadline_after(timeout));
  }
  core::result::Result<Unit, mpsc::SendTimeoutError<T>> send_deadline(
      T msg, Option<time::Instant> deadline) const {
    return visit([&](auto& chan) { return chan.send(::std::move(msg), deadline); });
  }

  // The bound of a bounded channel; nothing for an unbounded one.
  Option<usize> capacity() const {
    if (this->flavor_ == Flavor::List) return None;
    return visit([](auto& chan) -> usize {
      if constexpr (requires { chan.capacity(); })
        return chan.capacity();
      else
        return 0;
    });
  }
  bool same_channel(const Sender& o) const { return this->counter_ == o.counter_; }

 private:
  template <class U>
  friend ::std::pair<Sender<U>, Receiver<U>> channel();
  template <class U>
  friend ::std::pair<Sender<U>, Receiver<U>> sync_channel(usize cap);

  Sender(Flavor f, void* c) : Handle(f, c) {}
  using Handle::visit;
};

template <class T>
class Receiver : private internal::Handle<T, false> {
  using Handle = internal::Handle<T, false>;

 public:
  using Handle::is_empty;
  using Handle::len;

  // Blocks until a message arrives; an error once every sender is gone and
  // nothing is left.
  core::result::Result<T, mpsc::RecvError> recv() const {
    auto r = visit([](auto& chan) { return chan.recv(None); });
    if (r.is_ok()) return core::result::Ok(::std::move(r).value());
    return core::result::Err(mpsc::RecvError{});
  }
  core::result::Result<T, mpsc::TryRecvError> try_recv() const {
    return visit([](auto& chan) { return chan.try_recv(); });
  }
  core::result::Result<T, mpsc::RecvTimeoutError> recv_timeout(core::time::Duration timeout) const {
    return recv_deadline(internal::deadline_after(timeout));
  }
  core::result::Result<T, mpsc::RecvTimeoutError> recv_deadline(
      Option<time::Instant> deadline) const {
    return visit([&](auto& chan) { return chan.recv(deadline); });
  }

  bool same_channel(const Receiver& o) const { return this->counter_ == o.counter_; }

 private:
  template <class U>
  friend ::std::pair<Sender<U>, Receiver<U>> channel();
  template <class U>
  friend ::std::pair<Sender<U>, Receiver<U>> sync_channel(usize cap);

  Receiver(Flavor f, void* c) : Handle(f, c) {}
  using Handle::visit;
};

// An unbounded channel.
template <class T>
::std::pair<Sender<T>, Receiver<T>> channel() {
  void* c = counter::new_counter<list::Channel<T>>();
  return {Sender<T>(Flavor::List, c), Receiver<T>(Flavor::List, c)};
}

// A channel of at most `cap` queued messages; 0 makes a rendezvous channel.
template <class T>
::std::pair<Sender<T>, Receiver<T>> sync_channel(usize cap) {
  if (cap == 0) {
    void* c = counter::new_counter<zero::Channel<T>>();
    return {Sender<T>(Flavor::Zero, c), Receiver<T>(Flavor::Zero, c)};
  }
  void* c = counter::new_counter<array::Channel<T>>(cap);
  return {Sender<T>(Flavor::Array, c), Receiver<T>(Flavor::Array, c)};
}

}  // namespace nolm::std::sync::mpmc
