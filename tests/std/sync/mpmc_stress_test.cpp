// Channel races that single-waiter tests do not reach: timeouts that expire
// while a partner is selecting the waiter, the last handle of one side going
// while the other side is mid-operation, and many waiters woken by one
// disconnection. Each check is on outcomes (every value exactly once, every
// value dropped exactly once, every waiter returns), so a lost or duplicated
// message, a double drop or a lost wake-up fails it (a lost wake-up hangs).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "core/src/time.h"
#include "std/src/sync/mpmc/channel.h"
#include "std/src/time.h"

namespace {

namespace mpmc = nolm::std::sync::mpmc;
namespace mpsc = nolm::std::sync::mpsc;
using nolm::u32;
using nolm::u64;
using nolm::usize;
using nolm::core::time::Duration;

// The flavours by capacity: none is the list, 0 the rendezvous channel.
struct Flavour {
  const char* name;
  bool bounded;
  usize cap;
};
constexpr Flavour FLAVOURS[] = {
    {"list", false, 0}, {"array 1", true, 1}, {"array 4", true, 4}, {"zero", true, 0}};

template <class T>
std::pair<mpmc::Sender<T>, mpmc::Receiver<T>> make(const Flavour& f) {
  return f.bounded ? mpmc::sync_channel<T>(f.cap) : mpmc::channel<T>();
}

// Waits of a few microseconds at most, varied so that some expire in the
// spinning phase of a wait and some after parking.
Duration short_wait(u32 i) {
  return Duration::from_nanos((u64(i) * 7919) % 30000);
}

// Senders and receivers that both give up after short waits and retry. A
// value a timed-out receiver had already been handed would be lost; a value
// a timed-out sender had already handed over and then resent would arrive
// twice.
TEST(ChannelStress, TimeoutsRacingSelectionsLoseAndDuplicateNothing) {
  constexpr u32 PER_PRODUCER = 4000;
  // Receivers outnumbering senders time out while a value is being handed
  // to them; senders outnumbering receivers time out while being taken.
  struct Shape {
    u32 producers, consumers;
  };
  for (Shape shape : {Shape{1, 4}, Shape{4, 1}}) {
    for (const Flavour& f : FLAVOURS) {
      const u32 PRODUCERS = shape.producers, CONSUMERS = shape.consumers;
      SCOPED_TRACE(testing::Message() << f.name << ", " << PRODUCERS << " to " << CONSUMERS);
      auto ch = make<u32>(f);
      std::vector<std::atomic<nolm::u8>> seen(PRODUCERS * PER_PRODUCER);
      std::atomic<bool> broken{false};
      std::vector<std::thread> threads;
      for (u32 p = 0; p < PRODUCERS; ++p) {
        threads.emplace_back(
            [tx = ch.first, p, PER_PRODUCER, slow = PRODUCERS < CONSUMERS, &broken] {
              for (u32 i = 0; i < PER_PRODUCER; ++i) {
                if (slow) std::this_thread::yield();  // the receivers wait, and time out
                u32 v = p * PER_PRODUCER + i;
                for (u32 attempt = 0;; ++attempt) {
                  auto r = tx.send_timeout(v, short_wait(v + attempt));
                  if (r.is_ok()) break;
                  if (!r.error().is_timeout()) {
                    broken.store(true);
                    return;
                  }
                  v = std::move(r).unwrap_err().into_inner();
                }
              }
            });
      }
      for (u32 c = 0; c < CONSUMERS; ++c) {
        threads.emplace_back([rx = ch.second, c, slow = CONSUMERS < PRODUCERS, &seen] {
          for (u32 i = c;; ++i) {
            if (slow) std::this_thread::yield();
            auto r = rx.recv_timeout(short_wait(i));
            if (r.is_ok()) {
              seen[r.value()].fetch_add(1);
            } else if (r.error() == mpsc::RecvTimeoutError::Disconnected) {
              return;
            }
          }
        });
      }
      { auto gone = std::move(ch); }
      for (auto& t : threads) t.join();
      EXPECT_FALSE(broken.load()) << "a send saw a disconnected channel";
      for (usize i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "value " << i;
    }
  }
}

// A message that owns a heap value; `live` counts the values not yet freed.
// Freeing one twice is a double free (the address sanitizer reports it) and
// drives `live` below the number of values sent and kept.
struct Owned {
  static std::atomic<int> live;
  u32* value;
  explicit Owned(u32 v) : value(new u32(v)) { live.fetch_add(1); }
  Owned(Owned&& o) noexcept : value(std::exchange(o.value, nullptr)) {}
  Owned(const Owned&) = delete;
  ~Owned() {
    if (value != nullptr) {
      delete value;
      live.fetch_sub(1);
    }
  }
};
std::atomic<int> Owned::live{0};

// The receiver goes while senders are still sending: every message is then
// received, given back in a send error, or dropped by the channel, each
// exactly once, and the channel drops its share when the receiver goes, not
// when the last sender does.
TEST(ChannelStress, ReceiverGoingMidSendDropsEveryMessageOnce) {
  constexpr u32 SENDERS = 3, PER_SENDER = 300, ROUNDS = 40;
  for (const Flavour& f : FLAVOURS) {
    SCOPED_TRACE(f.name);
    for (u32 round = 0; round < ROUNDS; ++round) {
      auto [tx, rx] = make<Owned>(f);
      std::atomic<u32> returned{0};
      std::vector<std::thread> senders;
      for (u32 s = 0; s < SENDERS; ++s) {
        senders.emplace_back([tx = tx, &returned] {
          for (u32 i = 0; i < PER_SENDER; ++i) {
            auto r = tx.send(Owned(i));
            if (r.is_err()) returned.fetch_add(1);
          }
        });
      }
      u32 keep = (round * 37) % (SENDERS * PER_SENDER / 2);
      u32 received = 0;
      for (; received < keep; ++received) ASSERT_TRUE(rx.recv().is_ok());
      { auto gone = std::move(rx); }
      for (auto& t : senders) t.join();
      // `tx` is still alive: only the receiver's disconnection freed the
      // queued messages.
      EXPECT_EQ(Owned::live.load(), 0) << "round " << round;
      EXPECT_LE(received + returned.load(), SENDERS * PER_SENDER);
    }
    EXPECT_EQ(Owned::live.load(), 0);
  }
}

// One disconnection wakes every blocked waiter of the other side, whether it
// is parked already or still registering.
TEST(ChannelStress, DisconnectionWakesEveryWaiter) {
  constexpr u32 WAITERS = 4, ROUNDS = 150;
  for (const Flavour& f : FLAVOURS) {
    SCOPED_TRACE(f.name);
    for (u32 round = 0; round < ROUNDS; ++round) {
      // Receivers of an empty channel; the last sender goes.
      {
        auto [tx, rx] = make<int>(f);
        std::vector<std::thread> receivers;
        for (u32 w = 0; w < WAITERS; ++w) {
          receivers.emplace_back([rx = rx] { EXPECT_TRUE(rx.recv().is_err()); });
        }
        { auto gone = std::move(rx); }
        for (u32 i = 0; i < round % 8; ++i) std::this_thread::yield();
        { auto gone = std::move(tx); }
        for (auto& t : receivers) t.join();
      }
      // Senders of a full channel; the last receiver goes.
      if (f.bounded) {
        auto [tx, rx] = make<int>(f);
        for (usize i = 0; i < f.cap; ++i) ASSERT_TRUE(tx.try_send(-1).is_ok());
        std::vector<std::thread> senders;
        for (u32 w = 0; w < WAITERS; ++w) {
          senders.emplace_back([tx = tx, w] {
            auto r = tx.send(int(w));
            ASSERT_TRUE(r.is_err());
            EXPECT_EQ(std::move(r).unwrap_err().value, int(w));
          });
        }
        { auto gone = std::move(tx); }
        for (u32 i = 0; i < round % 8; ++i) std::this_thread::yield();
        { auto gone = std::move(rx); }
        for (auto& t : senders) t.join();
      }
    }
  }
}

// Blocking on a channel from a thread-local destructor, while the thread
// is being torn down: the waiting context still gets a handle to park on,
// and the receiver wakes it.
struct SendsOnExit {
  mpmc::Sender<int>* tx = nullptr;
  ~SendsOnExit() {
    if (tx != nullptr) EXPECT_TRUE(tx->send(11).is_ok());
  }
};
thread_local SendsOnExit sends_on_exit;

TEST(ChannelStress, RendezvousSendFromAThreadLocalDestructor) {
  auto [tx, rx] = mpmc::sync_channel<int>(0);
  std::thread t([&tx = tx] { sends_on_exit.tx = &tx; });
  auto r = rx.recv_timeout(Duration::from_secs(120));
  { auto gone = std::move(rx); }  // a stuck sender is released, not joined forever
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), 11);
  t.join();
}

}  // namespace
