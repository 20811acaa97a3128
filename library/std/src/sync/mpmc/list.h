// The unbounded channel: a linked list of blocks of slots, shared by
// senders and receivers without a lock.
//
// Positions count slots, shifted left by one bit (`SHIFT`); the low bit
// (`MARK_BIT`) means "disconnected" in the tail and "the head block has a
// successor" in the head. Each block holds `BLOCK_CAP` = 31 slots and a
// position's offset in its block is (position >> SHIFT) % 32: offset 31
// (`BLOCK_CAP`) names no slot, it is the moment a block is being installed,
// and whoever meets it waits a moment.
//
// A sender claims the tail position with a compare-and-exchange; the one
// that claims a block's last slot installs the next block (allocated before
// the exchange, so nobody waits on an allocation while holding the
// position) and moves the tail past offset 31. It then writes the message
// and sets the slot's `WRITE` bit. The first sender of a channel installs
// the first block.
//
// A receiver claims the head position the same way, waits for `WRITE`,
// moves the message out and sets `READ`. Blocks are freed by the receivers:
// the one that read the last slot of a block starts `destroy`, which walks
// the earlier slots and frees the block once every one of them was read; a
// slot still being read gets `DESTROY`, and its reader, seeing the bit,
// continues the walk. So a block is freed exactly once, after its last use.
//
// Sending never blocks; receivers park in `receivers` as in the bounded
// channel.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "alloc/src/alloc.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/sync/mpmc/context.h"
#include "std/src/sync/mpmc/receive.h"
#include "std/src/sync/mpmc/utils.h"
#include "std/src/sync/mpmc/waker.h"
#include "std/src/sync/mpsc/error.h"
#include "std/src/time.h"

namespace nolm::std::sync::mpmc::list {

// Slot state bits.
inline constexpr usize WRITE = 1;
inline constexpr usize READ = 2;
inline constexpr usize DESTROY = 4;

inline constexpr usize LAP = 32;
inline constexpr usize BLOCK_CAP = LAP - 1;
inline constexpr usize SHIFT = 1;
inline constexpr usize MARK_BIT = 1;

template <class T>
struct Slot {
  ::std::atomic<usize> state{0};
  alignas(T) unsigned char msg[sizeof(T)];

  T* value() { return ::std::launder(reinterpret_cast<T*>(msg)); }

  void wait_write() {
    utils::Backoff backoff;
    while ((state.load(::std::memory_order_acquire) & WRITE) == 0) backoff.snooze();
  }
};

template <class T>
struct Block {
  ::std::atomic<Block*> next{nullptr};
  Slot<T> slots[BLOCK_CAP];

  static Block* new_() {
    void* p = __nolm_alloc(sizeof(Block), alignof(Block));
    if (p == nullptr) ::nolm::alloc::alloc::handle_alloc_error({sizeof(Block), alignof(Block)});
    return ::new (p) Block();
  }
  static void free(Block* b) {
    b->~Block();
    __nolm_dealloc(b, sizeof(Block), alignof(Block));
  }

  Block* wait_next() {
    utils::Backoff backoff;
    for (;;) {
      Block* n = next.load(::std::memory_order_acquire);
      if (n != nullptr) return n;
      backoff.snooze();
    }
  }

  // Frees `b` once the slots from `start` on (up to the last, whose reader
  // called this first) have all been read; a slot still in use is marked
  // and its reader takes over.
  static void destroy(Block* b, usize start) {
    for (usize i = start; i < BLOCK_CAP - 1; ++i) {
      Slot<T>& slot = b->slots[i];
      if ((slot.state.load(::std::memory_order_acquire) & READ) == 0 &&
          (slot.state.fetch_or(DESTROY, ::std::memory_order_acq_rel) & READ) == 0) {
        return;
      }
    }
    free(b);
  }
};

template <class T>
struct Position {
  ::std::atomic<usize> index{0};
  ::std::atomic<Block<T>*> block{nullptr};
};

// A claimed slot; a null block means the channel is disconnected.
struct ListToken {
  void* block = nullptr;
  usize offset = 0;
};

template <class T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  ~Channel() {
    // Sole owner now: drop what is left and free the blocks.
    usize tail = tail_->index.load(::std::memory_order_relaxed) & ~((usize(1) << SHIFT) - 1);
    usize head = head_->index.load(::std::memory_order_relaxed) & ~((usize(1) << SHIFT) - 1);
    Block<T>* block = head_->block.load(::std::memory_order_relaxed);
    while (head != tail) {
      usize offset = (head >> SHIFT) % LAP;
      if (offset < BLOCK_CAP) {
        block->slots[offset].value()->~T();
      } else {
        Block<T>* next = block->next.load(::std::memory_order_relaxed);
        Block<T>::free(block);
        block = next;
      }
      head += usize(1) << SHIFT;
    }
    if (block != nullptr) Block<T>::free(block);
  }

  // Claims a slot to write. Always succeeds; a disconnected channel gives a
  // null block.
  bool start_send(ListToken& token) {
    utils::Backoff backoff;
    usize tail = tail_->index.load(::std::memory_order_acquire);
    Block<T>* block = tail_->block.load(::std::memory_order_acquire);
    Block<T>* next_block = nullptr;  // allocated ahead, freed if unused
    struct FreeUnused {
      Block<T>*& b;
      ~FreeUnused() {
        if (b != nullptr) Block<T>::free(b);
      }
    } free_unused{next_block};

    for (;;) {
      if (tail & MARK_BIT) {
        token.block = nullptr;
        return true;
      }
      usize offset = (tail >> SHIFT) % LAP;
      if (offset == BLOCK_CAP) {
        // Another sender is installing the next block.
        backoff.snooze();
        tail = tail_->index.load(::std::memory_order_acquire);
        block = tail_->block.load(::std::memory_order_acquire);
        continue;
      }
      // Claiming the block's last slot obliges us to install the next one.
      if (offset + 1 == BLOCK_CAP && next_block == nullptr) next_block = Block<T>::new_();

      if (block == nullptr) {
        // The first message: install the first block.
        Block<T>* first = Block<T>::new_();
        Block<T>* expected = nullptr;
        if (tail_->block.compare_exchange_strong(expected, first, ::std::memory_order_release,
                                                 ::std::memory_order_relaxed)) {
          head_->block.store(first, ::std::memory_order_release);
          block = first;
        } else {
          if (next_block != nullptr) Block<T>::free(next_block);
          next_block = first;
          tail = tail_->index.load(::std::memory_order_acquire);
          block = tail_->block.load(::std::memory_order_acquire);
          continue;
        }
      }

      usize new_tail = tail + (usize(1) << SHIFT);
      if (tail_->index.compare_exchange_weak(tail, new_tail, ::std::memory_order_seq_cst,
                                             ::std::memory_order_acquire)) {
        if (offset + 1 == BLOCK_CAP) {
          Block<T>* nb = next_block;
          next_block = nullptr;
          tail_->block.store(nb, ::std::memory_order_release);
          tail_->index.fetch_add(usize(1) << SHIFT, ::std::memory_order_release);
          block->next.store(nb, ::std::memory_order_release);
        }
        token.block = block;
        token.offset = offset;
        return true;
      }
      block = tail_->block.load(::std::memory_order_acquire);
      backoff.spin();
    }
  }

  bool write(ListToken& token, T& msg) {
    if (token.block == nullptr) return false;
    Slot<T>& slot = static_cast<Block<T>*>(token.block)->slots[token.offset];
    ::new (slot.msg) T(::std::move(msg));
    slot.state.fetch_or(WRITE, ::std::memory_order_release);
    receivers_.notify();
    return true;
  }

  // Claims a slot to read; false when empty. A disconnected and empty
  // channel gives true with a null block.
  bool start_recv(ListToken& token) {
    utils::Backoff backoff;
    usize head = head_->index.load(::std::memory_order_acquire);
    Block<T>* block = head_->block.load(::std::memory_order_acquire);
    for (;;) {
      usize offset = (head >> SHIFT) % LAP;
      if (offset == BLOCK_CAP) {
        // Another receiver is moving to the next block.
        backoff.snooze();
        head = head_->index.load(::std::memory_order_acquire);
        block = head_->block.load(::std::memory_order_acquire);
        continue;
      }
      usize new_head = head + (usize(1) << SHIFT);
      if ((new_head & MARK_BIT) == 0) {
        // Not known to have a successor block: look at the tail.
        ::std::atomic_thread_fence(::std::memory_order_seq_cst);
        usize tail = tail_->index.load(::std::memory_order_relaxed);
        if (head >> SHIFT == tail >> SHIFT) {
          if (tail & MARK_BIT) {
            token.block = nullptr;
            return true;
          }
          return false;
        }
        // Head and tail in different blocks: the head block has a successor.
        if ((head >> SHIFT) / LAP != (tail >> SHIFT) / LAP) new_head |= MARK_BIT;
      }
      if (block == nullptr) {
        // The first sender is still installing the first block.
        backoff.snooze();
        head = head_->index.load(::std::memory_order_acquire);
        block = head_->block.load(::std::memory_order_acquire);
        continue;
      }
      if (head_->index.compare_exchange_weak(head, new_head, ::std::memory_order_seq_cst,
                                             ::std::memory_order_acquire)) {
        if (offset + 1 == BLOCK_CAP) {
          // We took the block's last slot: move the head to the next block.
          Block<T>* next = block->wait_next();
          usize next_index = (new_head & ~MARK_BIT) + (usize(1) << SHIFT);
          if (next->next.load(::std::memory_order_relaxed) != nullptr) next_index |= MARK_BIT;
          head_->block.store(next, ::std::memory_order_release);
          head_->index.store(next_index, ::std::memory_order_release);
        }
        token.block = block;
        token.offset = offset;
        return true;
      }
      block = head_->block.load(::std::memory_order_acquire);
      backoff.spin();
    }
  }

  Option<T> read(ListToken& token) {
    if (token.block == nullptr) return None;
    Block<T>* block = static_cast<Block<T>*>(token.block);
    usize offset = token.offset;
    Slot<T>& slot = block->slots[offset];
    slot.wait_write();
    T* p = slot.value();
    Option<T> msg(::std::move(*p));
    p->~T();
    // Free the block when its last slot was read, or hand the walk on.
    if (offset + 1 == BLOCK_CAP) {
      Block<T>::destroy(block, 0);
    } else if (slot.state.fetch_or(READ, ::std::memory_order_acq_rel) & DESTROY) {
      Block<T>::destroy(block, offset + 1);
    }
    return msg;
  }

  core::result::Result<Unit, mpsc::SendTimeoutError<T>> send(T msg, Option<time::Instant>) {
    ListToken token;
    (void)start_send(token);
    if (write(token, msg)) return core::result::Ok();
    return core::result::Err(mpsc::SendTimeoutError<T>::disconnected(::std::move(msg)));
  }

  core::result::Result<Unit, mpsc::TrySendError<T>> try_send(T msg) {
    ListToken token;
    (void)start_send(token);
    if (write(token, msg)) return core::result::Ok();
    return core::result::Err(mpsc::TrySendError<T>::disconnected(::std::move(msg)));
  }

  core::result::Result<T, mpsc::TryRecvError> try_recv() {
    return receive::try_recv<T, ListToken>(*this);
  }
  core::result::Result<T, mpsc::RecvTimeoutError> recv(Option<time::Instant> deadline) {
    return receive::recv<T, ListToken>(*this, deadline);
  }
  void wait_for_message(ListToken& token, Option<time::Instant> deadline) {
    // A message may have arrived, or the channel closed, between the
    // last try and the registration.
    receivers_.wait(token, deadline, [&] { return !is_empty() || is_disconnected(); });
  }

  usize len() const {
    for (;;) {
      usize tail = tail_->index.load(::std::memory_order_seq_cst);
      usize head = head_->index.load(::std::memory_order_seq_cst);
      if (tail_->index.load(::std::memory_order_seq_cst) == tail) {
        tail &= ~((usize(1) << SHIFT) - 1);
        head &= ~((usize(1) << SHIFT) - 1);
        // A position at offset 31 counts as the next block's first.
        if (((tail >> SHIFT) & (LAP - 1)) == LAP - 1) tail += usize(1) << SHIFT;
        if (((head >> SHIFT) & (LAP - 1)) == LAP - 1) head += usize(1) << SHIFT;
        // Count from the start of the head's block; every full lap holds
        // one position that is not a slot.
        usize lap = (head >> SHIFT) / LAP;
        tail -= (lap * LAP) << SHIFT;
        head -= (lap * LAP) << SHIFT;
        tail >>= SHIFT;
        head >>= SHIFT;
        return tail - head - tail / LAP;
      }
    }
  }

  bool is_disconnected() const { return tail_->index.load(::std::memory_order_seq_cst) & MARK_BIT; }
  bool is_empty() const {
    usize head = head_->index.load(::std::memory_order_seq_cst);
    usize tail = tail_->index.load(::std::memory_order_seq_cst);
    return head >> SHIFT == tail >> SHIFT;
  }

  bool disconnect_senders() {
    usize tail = tail_->index.fetch_or(MARK_BIT, ::std::memory_order_seq_cst);
    if (tail & MARK_BIT) return false;
    receivers_.disconnect();
    return true;
  }

  // The last receiver is gone: drop the queued messages and their blocks
  // now rather than when the last sender goes.
  bool disconnect_receivers() {
    usize tail = tail_->index.fetch_or(MARK_BIT, ::std::memory_order_seq_cst);
    if (tail & MARK_BIT) return false;
    discard_all_messages();
    return true;
  }

 private:
  void discard_all_messages() {
    utils::Backoff backoff;
    usize tail;
    // Wait until no sender is between claiming a block's last slot and
    // installing the next block; after the mark no new claims start.
    for (;;) {
      tail = tail_->index.load(::std::memory_order_acquire);
      if (((tail >> SHIFT) & (LAP - 1)) != BLOCK_CAP) break;
      backoff.snooze();
    }
    usize head = head_->index.load(::std::memory_order_acquire);
    Block<T>* block = head_->block.exchange(nullptr, ::std::memory_order_acq_rel);
    if (head >> SHIFT != tail >> SHIFT) {
      // A message was claimed while the first sender may still be
      // publishing the first block.
      while (block == nullptr) {
        backoff.snooze();
        block = head_->block.exchange(nullptr, ::std::memory_order_acq_rel);
      }
    }
    while (head >> SHIFT != tail >> SHIFT) {
      usize offset = (head >> SHIFT) % LAP;
      if (offset < BLOCK_CAP) {
        Slot<T>& slot = block->slots[offset];
        slot.wait_write();
        slot.value()->~T();
      } else {
        Block<T>* next = block->wait_next();
        Block<T>::free(block);
        block = next;
      }
      head += usize(1) << SHIFT;
    }
    if (block != nullptr) Block<T>::free(block);
    head &= ~MARK_BIT;
    head_->index.store(head, ::std::memory_order_release);
  }

  utils::CachePadded<Position<T>> head_{};
  utils::CachePadded<Position<T>> tail_{};
  waker::SyncWaker receivers_;
};

}  // namespace nolm::std::sync::mpmc::list
