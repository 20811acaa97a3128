// Channels: ordering and completeness under many producers, bounded and
// rendezvous blocking, disconnection from either side, timeouts, iteration,
// and that queued messages are dropped exactly once.
#include "std/src/sync/mpsc/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/thread/mod.h"
#include "support/string_writer.h"

namespace {

namespace mpsc = nolm::std::sync::mpsc;
using nolm::core::time::Duration;

// `seq` counts from 0 within one producer, which lets the consumer check each producer's order
// without assuming how the producers interleave.
struct Msg {
  nolm::u32 producer;
  nolm::u32 seq;
};

// Lets a thread that must not finish get far enough to show that it does.
// Never part of a correct outcome: nothing below depends on its length.
void give_other_threads_a_chance() {
  // If a loaded machine needs longer than this, the "has not returned yet" checks pass without
  // proving anything; they do not fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Counts live instances, to see that the channel drops what it holds.
struct Tracked {
  // Atomic because messages can be created and destroyed on different threads. The tests compare
  // it with absolute numbers, so each has to bring it back to 0 for the next.
  static std::atomic<int> live;
  int value;
  explicit Tracked(int v) : value(v) { live.fetch_add(1); }
  // The moved-from object still counts until its own destructor runs. Sending a temporary
  // therefore goes up for each move and down again for each emptied source, leaving one per queued
  // message.
  Tracked(Tracked&& o) noexcept : value(o.value) { live.fetch_add(1); }
  Tracked(const Tracked&) = delete;
  ~Tracked() { live.fetch_sub(1); }
};
std::atomic<int> Tracked::live{0};

// Producers each send `per_producer` messages; the single consumer checks
// that each producer's messages come in its order and none is lost.
template <class Tx>
void check_many_producers(Tx tx, mpsc::Receiver<Msg> rx, nolm::u32 producers,
                          nolm::u32 per_producer) {
  // The library's own threads: their handles are the ones the contexts park
  // and unpark.
  std::vector<nolm::std::thread::JoinHandle<nolm::Unit>> threads;
  for (nolm::u32 p = 0; p < producers; ++p) {
    // Each thread captures its own copy of the sender, so the channel stays connected until the
    // last producer finishes.
    threads.push_back(nolm::std::thread::spawn([tx, p, per_producer] {
      // A failed ASSERT only leaves this lambda; the totals checked at the end then come up short
      // as well.
      for (nolm::u32 i = 0; i < per_producer; ++i) ASSERT_TRUE(tx.send(Msg{p, i}).is_ok());
    }));
  }
  { Tx gone = std::move(tx); }  // the producers hold the only senders now

  // `next[p]` is the sequence number due from producer p. With 4 due, a repeated 3 and a
  // skipped-to 5 both fail the equality check.
  std::vector<nolm::u32> next(producers, 0);
  nolm::u64 received = 0;
  // The loop ends once the queue is drained and no sender is left. If `tx` were still held here,
  // it would block for ever after the last message.
  for (Msg& m : rx) {
    // Checked first because `producer` is used as an index into `next`.
    ASSERT_LT(m.producer, producers);
    ASSERT_EQ(m.seq, next[m.producer]) << "producer " << m.producer;
    ++next[m.producer];
    ++received;
  }
  // Joining has to follow the draining: on a bounded channel the producers block until the
  // consumer takes messages, so joining first would deadlock.
  for (auto& t : threads) EXPECT_TRUE(std::move(t).join().is_ok());
  EXPECT_EQ(received, nolm::u64(producers) * per_producer);
  for (nolm::u32 p = 0; p < producers; ++p) EXPECT_EQ(next[p], per_producer);
}

TEST(Channel, ManyProducersLoseNothingAndKeepTheirOrder) {
  auto [tx, rx] = mpsc::channel<Msg>();
  check_many_producers(std::move(tx), std::move(rx), 8, 10000);
}

TEST(SyncChannel, ManyProducersLoseNothingAndKeepTheirOrder) {
  // All three bounds are far below the 80000 messages sent, so slots are reused throughout; even
  // with 1000 slots, each serves 80 messages on average.
  for (nolm::usize bound : {nolm::usize(1), nolm::usize(16), nolm::usize(1000)}) {
    SCOPED_TRACE(bound);
    auto [tx, rx] = mpsc::sync_channel<Msg>(bound);
    check_many_producers(std::move(tx), std::move(rx), 8, 10000);
  }
}

TEST(SyncChannel, RendezvousManyProducersLoseNothingAndKeepTheirOrder) {
  // With capacity 0 every one of the 16000 messages needs a sender and the receiver to meet.
  auto [tx, rx] = mpsc::sync_channel<Msg>(0);
  check_many_producers(std::move(tx), std::move(rx), 8, 2000);
}

TEST(SyncChannel, RendezvousSendWaitsForTheReceiver) {
  auto [tx, rx] = mpsc::sync_channel<int>(0);
  // Nobody is receiving: there is nowhere to put a message.
  auto full = tx.try_send(1);
  ASSERT_TRUE(full.is_err());
  EXPECT_TRUE(full.error().is_full());
  EXPECT_EQ(full.error().value(), 1);

  std::atomic<bool> returned{false};
  // The thread gets its own copy of the sender, while `returned` is shared by reference and set
  // only after the send has come back.
  std::thread sender([&, tx = tx] {
    EXPECT_TRUE(tx.send(7).is_ok());
    returned.store(true);
  });
  give_other_threads_a_chance();
  EXPECT_FALSE(returned.load()) << "send on a rendezvous channel returned before any receive";
  auto got = rx.recv();
  ASSERT_TRUE(got.is_ok());
  EXPECT_EQ(got.value(), 7);
  sender.join();
  EXPECT_TRUE(returned.load());
}

TEST(SyncChannel, RendezvousTrySendMeetsAWaitingReceiver) {
  auto [tx, rx] = mpsc::sync_channel<std::string>(0);
  std::thread receiver([rx = std::move(rx)] {
    auto got = rx.recv();
    ASSERT_TRUE(got.is_ok());
    EXPECT_EQ(got.value(), "hand-over");
  });
  // Succeeds once the receiver is waiting; until then the channel is full.
  for (;;) {
    // A refused send moves its string into the error, so every attempt builds a new one from the
    // literal.
    auto r = tx.try_send("hand-over");
    if (r.is_ok()) break;
    // Only "full" is worth retrying; a disconnected channel would make this loop endless.
    ASSERT_TRUE(r.error().is_full());
    std::this_thread::yield();
  }
  receiver.join();
}

TEST(SyncChannel, FullChannelRefusesTrySendAndKeepsOrder) {
  // Two slots take 1 and 2, and 3 is refused and handed back. Receiving 1 frees a slot for the
  // retried 3, leaving 2 and 3 in that order.
  auto [tx, rx] = mpsc::sync_channel<int>(2);
  EXPECT_TRUE(tx.try_send(1).is_ok());
  EXPECT_TRUE(tx.try_send(2).is_ok());
  auto r = tx.try_send(3);
  ASSERT_TRUE(r.is_err());
  EXPECT_TRUE(r.error().is_full());
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()), "sending on a full channel");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", r.error()), "Full(..)");
  // Moves the error out of `r`, so it comes after the checks that read it.
  EXPECT_EQ(std::move(r).unwrap_err().into_inner(), 3);

  EXPECT_EQ(rx.recv().unwrap(), 1);
  EXPECT_TRUE(tx.try_send(3).is_ok());
  EXPECT_EQ(rx.recv().unwrap(), 2);
  EXPECT_EQ(rx.recv().unwrap(), 3);
  // `tx` is still in scope, so the drained channel is empty and not disconnected.
  EXPECT_EQ(rx.try_recv().unwrap_err(), mpsc::TryRecvError::Empty);
}

TEST(SyncChannel, BlockedSenderResumesWhenASlotFrees) {
  auto [tx, rx] = mpsc::sync_channel<int>(1);
  ASSERT_TRUE(tx.send(1).is_ok());
  std::atomic<bool> returned{false};
  std::thread sender([&, tx = tx] {
    EXPECT_TRUE(tx.send(2).is_ok());
    returned.store(true);
  });
  give_other_threads_a_chance();
  EXPECT_FALSE(returned.load()) << "send on a full channel returned";
  EXPECT_EQ(rx.recv().unwrap(), 1);
  // Waits if the woken sender has not stored its value yet, so the result does not depend on which
  // thread runs first.
  EXPECT_EQ(rx.recv().unwrap(), 2);
  sender.join();
}

TEST(SyncChannel, SendTimeoutGivesTheValueBack) {
  for (nolm::usize bound : {nolm::usize(0), nolm::usize(1)}) {
    SCOPED_TRACE(bound);
    auto [tx, rx] = mpsc::sync_channel<std::string>(bound);
    // Capacity 0 has no room as long as nobody receives; capacity 1 has to be filled before a send
    // can time out.
    if (bound == 1) ASSERT_TRUE(tx.send("filler").is_ok());
    auto r = tx.send_timeout("late", Duration::from_millis(20));
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error().is_timeout());
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()), "timed out waiting on send operation");
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", r.error()), "SendTimeoutError(..)");
    EXPECT_EQ(std::move(r).unwrap_err().into_inner(), "late");
  }
}

// Every way of receiving, once all senders are gone and the queue is
// drained, reports the closed channel with its own text.
template <class Tx>
void check_senders_gone(Tx tx, mpsc::Receiver<int> rx) {
  // The copy is a second sender on the same channel, so dropping the first must not disconnect it.
  Tx second = tx;
  ASSERT_TRUE(tx.send(1).is_ok());
  { Tx gone = std::move(tx); }
  // One sender is left: still connected.
  EXPECT_EQ(rx.try_recv().unwrap(), 1);
  EXPECT_EQ(rx.try_recv().unwrap_err(), mpsc::TryRecvError::Empty);
  ASSERT_TRUE(second.send(2).is_ok());
  { Tx gone = std::move(second); }
  EXPECT_EQ(rx.recv().unwrap(), 2);  // drained before the error

  // The closed state persists: this receive and the two after it all fail, each with its own error
  // type.
  auto r = rx.recv();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()), "receiving on a closed channel");
  auto t = rx.try_recv();
  ASSERT_TRUE(t.is_err());
  EXPECT_EQ(t.error(), mpsc::TryRecvError::Disconnected);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", t.error()), "receiving on a closed channel");
  // Disconnection takes precedence over the timeout; waiting the ten seconds out would give
  // `Timeout` and fail the comparison below.
  auto d = rx.recv_timeout(Duration::from_secs(10));
  ASSERT_TRUE(d.is_err());
  EXPECT_EQ(d.error(), mpsc::RecvTimeoutError::Disconnected);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", d.error()), "channel is empty and sending half is closed");
}

TEST(Disconnection, AllSendersGoneEndsReceivingAfterTheQueueDrains) {
  {
    SCOPED_TRACE("unbounded");
    auto [tx, rx] = mpsc::channel<int>();
    check_senders_gone(std::move(tx), std::move(rx));
  }
  {
    SCOPED_TRACE("bounded");
    // At most one message is queued at a time, so none of the sends can block this single thread.
    auto [tx, rx] = mpsc::sync_channel<int>(4);
    check_senders_gone(std::move(tx), std::move(rx));
  }
}

TEST(Disconnection, ReceiverGoneGivesEverySendItsValueBack) {
  {
    auto [tx, rx] = mpsc::channel<std::string>();
    { auto gone = std::move(rx); }
    auto r = tx.send("returned");
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()), "sending on a closed channel");
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", r.error()), "SendError { .. }");
    EXPECT_EQ(std::move(r).unwrap_err().value, "returned");
  }
  // Capacity 0 would otherwise report "full" and capacity 3 has free slots. In both cases the
  // missing receiver has to decide the result.
  for (nolm::usize bound : {nolm::usize(0), nolm::usize(3)}) {
    SCOPED_TRACE(bound);
    auto [tx, rx] = mpsc::sync_channel<std::string>(bound);
    { auto gone = std::move(rx); }
    EXPECT_EQ(tx.send("a").unwrap_err().value, "a");
    auto t = tx.try_send("b");
    ASSERT_TRUE(t.is_err());
    EXPECT_FALSE(t.error().is_full());
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", t.error()), "sending on a closed channel");
    EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", t.error()), "Disconnected(..)");
    EXPECT_EQ(std::move(t).unwrap_err().into_inner(), "b");
    auto s = tx.send_timeout("c", Duration::from_secs(10));
    ASSERT_TRUE(s.is_err());
    EXPECT_FALSE(s.error().is_timeout());
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", s.error()), "sending on a disconnected channel");
    EXPECT_EQ(std::move(s).unwrap_err().into_inner(), "c");
  }
}

TEST(Disconnection, WakesABlockedReceiver) {
  // `auto` accepts both sender types. Taking the handles by value makes this lambda's `tx` the
  // last sender, so dropping it below disconnects the channel.
  auto run = [](auto tx, mpsc::Receiver<int> rx) {
    std::thread receiver([rx = std::move(rx)] { EXPECT_TRUE(rx.recv().is_err()); });
    give_other_threads_a_chance();  // let it block first
    { auto gone = std::move(tx); }
    // Also the check for a lost wake-up: a receiver that stays blocked hangs the test here.
    receiver.join();
  };
  {
    auto [tx, rx] = mpsc::channel<int>();
    run(std::move(tx), std::move(rx));
  }
  for (nolm::usize bound : {nolm::usize(0), nolm::usize(2)}) {
    auto [tx, rx] = mpsc::sync_channel<int>(bound);
    run(std::move(tx), std::move(rx));
  }
}

TEST(Disconnection, WakesABlockedSenderWithItsValue) {
  for (nolm::usize bound : {nolm::usize(0), nolm::usize(1)}) {
    SCOPED_TRACE(bound);
    auto [tx, rx] = mpsc::sync_channel<std::string>(bound);
    // With capacity 0 the sender waits for a partner, with capacity 1 for a free slot; the filler
    // makes the second case block.
    if (bound == 1) ASSERT_TRUE(tx.send("filler").is_ok());
    std::thread sender([tx = tx] {
      auto r = tx.send("blocked");
      ASSERT_TRUE(r.is_err());
      EXPECT_EQ(std::move(r).unwrap_err().value, "blocked");
    });
    give_other_threads_a_chance();
    { auto gone = std::move(rx); }
    sender.join();
  }
}

TEST(RecvTimeout, TimesOutOnAnEmptyChannel) {
  // `tx` stays alive throughout, otherwise the result would be `Disconnected` and not `Timeout`.
  auto [tx, rx] = mpsc::channel<int>();
  auto r = rx.recv_timeout(Duration::from_millis(20));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error(), mpsc::RecvTimeoutError::Timeout);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()), "timed out waiting on channel");

  auto [ztx, zrx] = mpsc::sync_channel<int>(0);
  EXPECT_EQ(zrx.recv_timeout(Duration::from_millis(20)).unwrap_err(),
            mpsc::RecvTimeoutError::Timeout);
  // A deadline already passed still takes what is there.
  ASSERT_TRUE(tx.send(5).is_ok());
  EXPECT_EQ(rx.recv_deadline(nolm::std::time::Instant::now()).unwrap(), 5);
  // The value was taken just above, so a zero wait finds nothing and gives up instead of blocking.
  EXPECT_EQ(rx.recv_timeout(Duration::ZERO).unwrap_err(), mpsc::RecvTimeoutError::Timeout);
}

TEST(RecvTimeout, ReturnsAValueSentBeforeTheDeadline) {
  auto check = [](auto tx, mpsc::Receiver<int> rx) {
    std::thread sender([tx = std::move(tx)] {
      give_other_threads_a_chance();  // the receiver is waiting by now
      EXPECT_TRUE(tx.send(42).is_ok());
    });
    // The limit only bounds a failing run; normally the value arrives after the sender's 50 ms
    // pause.
    auto r = rx.recv_timeout(Duration::from_secs(60));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 42);
    sender.join();
  };
  {
    auto [tx, rx] = mpsc::channel<int>();
    check(std::move(tx), std::move(rx));
  }
  for (nolm::usize bound : {nolm::usize(0), nolm::usize(2)}) {
    auto [tx, rx] = mpsc::sync_channel<int>(bound);
    check(std::move(tx), std::move(rx));
  }
  // Effectively unbounded timeouts wait without a deadline.
  auto [tx, rx] = mpsc::channel<int>();
  // Queued beforehand, because a receive without a deadline would never return from an empty
  // channel whose sender is alive.
  ASSERT_TRUE(tx.send(9).is_ok());
  EXPECT_EQ(rx.recv_timeout(Duration::MAX).unwrap(), 9);
}

TEST(Iteration, EndsWhenTheSendersAreGone) {
  auto [tx, rx] = mpsc::channel<int>();
  // The sender moves into the thread's callable and is destroyed with it, which is what ends the
  // loop below.
  std::thread producer([tx = std::move(tx)] {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i).is_ok());
  });
  std::vector<int> got;
  for (int& v : rx.iter()) got.push_back(v);
  producer.join();
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
}

TEST(Iteration, TryIterTakesWhatIsQueuedAndIntoIterOwnsTheReceiver) {
  // Eight slots for three messages: there is no second thread to make room, so a full channel
  // would block the test.
  auto [tx, rx] = mpsc::sync_channel<std::string>(8);
  for (const char* s : {"a", "b", "c"}) ASSERT_TRUE(tx.send(s).is_ok());
  std::string seen;
  for (std::string& s : rx.try_iter()) seen += s;
  EXPECT_EQ(seen, "abc");  // and did not block on the empty, connected channel

  ASSERT_TRUE(tx.send("d").is_ok());
  ASSERT_TRUE(tx.send("e").is_ok());
  { auto gone = std::move(tx); }
  seen.clear();
  // `into_iter` consumes the receiver and blocks when the queue is empty, so `tx` has to be gone
  // before the loop or it would hang after "e".
  for (std::string& s : std::move(rx).into_iter()) seen += std::move(s);
  EXPECT_EQ(seen, "de");
}

TEST(Dropping, QueuedMessagesAreDroppedWithTheReceiver) {
  {
    // 100 messages span four blocks of the unbounded channel.
    auto [tx, rx] = mpsc::channel<Tracked>();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(Tracked(i)).is_ok());
    // Each received message is a temporary that dies at the end of its statement, so 100 sent
    // minus 40 received leaves exactly the 60 still queued.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(rx.recv().unwrap().value, i);
    EXPECT_EQ(Tracked::live.load(), 60);
    { auto gone = std::move(rx); }
    EXPECT_EQ(Tracked::live.load(), 0) << "receiver gone, messages still held";
    // The refused message lives on inside the error in `r`, so the count is checked again only
    // after this scope ends.
    auto r = tx.send(Tracked(1));
    ASSERT_TRUE(r.is_err());
  }
  EXPECT_EQ(Tracked::live.load(), 0);
  {
    // A ring whose contents wrap around its end.
    auto [tx, rx] = mpsc::sync_channel<Tracked>(8);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(tx.send(Tracked(i)).is_ok());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rx.recv().unwrap().value, i);
    // Messages 0 to 7 filled the ring and 0 to 4 were taken, so these four reuse slots at its
    // start. 8 - 5 + 4 leaves 7 alive, in two runs on either side of the end.
    for (int i = 8; i < 12; ++i) ASSERT_TRUE(tx.send(Tracked(i)).is_ok());
    EXPECT_EQ(Tracked::live.load(), 7);
    { auto gone = std::move(rx); }
    EXPECT_EQ(Tracked::live.load(), 0);
  }
}

TEST(Dropping, LastHandleFreesWhatIsLeft) {
  // Here the senders go first, the reverse of the test above: the queue has to outlive them and is
  // freed when `rx` leaves its block.
  for (int flavour = 0; flavour < 2; ++flavour) {
    SCOPED_TRACE(flavour);
    if (flavour == 0) {
      auto [tx, rx] = mpsc::channel<Tracked>();
      for (int i = 0; i < 70; ++i) ASSERT_TRUE(tx.send(Tracked(i)).is_ok());
      EXPECT_EQ(rx.recv().unwrap().value, 0);
      { auto gone = std::move(tx); }
      EXPECT_EQ(Tracked::live.load(), 69);  // the receiver may still drain them
    } else {
      auto [tx, rx] = mpsc::sync_channel<Tracked>(5);
      // Fills the ring exactly; a sixth send would block, since nothing is receiving.
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(Tracked(i)).is_ok());
      { auto gone = std::move(tx); }
      EXPECT_EQ(Tracked::live.load(), 5);
    }
    // Both handles are gone by now, so this sees what the receiver's destructor left behind.
    EXPECT_EQ(Tracked::live.load(), 0);
  }
}

TEST(Channel, DebugForms) {
  // The two kinds of channel have different sender types but share one receiver type, so only the
  // sender names differ. No text reveals the queue or the connection state.
  auto [tx, rx] = mpsc::channel<int>();
  auto [stx, srx] = mpsc::sync_channel<int>(1);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", tx), "Sender { .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", stx), "SyncSender { .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", rx), "Receiver { .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", srx), "Receiver { .. }");
}

}  // namespace
