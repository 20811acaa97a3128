// The waiting context (selection, packets, parking with and without a
// deadline) and the channel flavours with several consumers at once.
#include "std/src/sync/mpmc/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/src/time.h"
#include "std/src/sync/mpmc/channel.h"
#include "std/src/sync/mpmc/waker.h"
#include "std/src/time.h"

namespace {

namespace mpmc = nolm::std::sync::mpmc;
using mpmc::context::Context;
using mpmc::select::Operation;
using mpmc::select::Selected;
using nolm::core::time::Duration;
using nolm::std::time::Instant;

TEST(Context, StartsWaitingForTheCallingThread) {
  Context cx = Context::new_();
  EXPECT_TRUE(cx.selected().is_waiting());
  EXPECT_EQ(cx.inner().packet.load(), nullptr);
  EXPECT_EQ(cx.thread_id(), mpmc::context::current_thread_id());
  EXPECT_EQ(cx.inner().thread.id(), nolm::std::thread::current_id());

  nolm::usize other_id = 0;
  // A context made on another thread has to carry that thread's id. The join comes first, so
  // other_id is written before it is read.
  std::thread([&] { other_id = Context::new_().thread_id(); }).join();
  EXPECT_NE(other_id, 0u);
  EXPECT_NE(other_id, cx.thread_id());
}

TEST(Context, OnlyTheFirstSelectionWins) {
  Context cx = Context::new_();
  int anchor = 0;
  Operation op = Operation::hook(anchor);
  ASSERT_TRUE(cx.try_select(Selected::operation(op)));
  // Starts as waiting so that the check below proves the losing call filled in the earlier
  // decision.
  Selected winner = Selected::waiting();
  EXPECT_FALSE(cx.try_select(Selected::aborted(), &winner));
  EXPECT_EQ(winner, Selected::operation(op));
  EXPECT_EQ(cx.selected(), Selected::operation(op));
  // A decided wait returns at once.
  EXPECT_EQ(cx.wait_until(nolm::None), Selected::operation(op));

  // Reset clears the decision, so the same context can be used for another wait.
  cx.reset();
  EXPECT_TRUE(cx.selected().is_waiting());
}

TEST(Context, RacingSelectorsHaveExactlyOneWinner) {
  for (int round = 0; round < 200; ++round) {
    Context cx = Context::new_();
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (nolm::usize t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // The raw values 100 to 103 tell the four threads apart, and the recorded one must be
        // among them.
        if (cx.try_select(Selected::from_usize(100 + t))) winners.fetch_add(1);
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(winners.load(), 1);
    nolm::usize v = cx.selected().into_usize();
    EXPECT_TRUE(v >= 100 && v < 104);
  }
}

TEST(Context, WaitEndsWhenAnotherThreadSelectsAndUnparks) {
  Context cx = Context::new_();
  int anchor = 0;
  Operation op = Operation::hook(anchor);
  // The context is captured by value, yet a selection made through this copy ends the wait on the
  // original: both refer to the same state.
  std::thread waker([cx, op, &anchor] {
    // The pause only makes parking likely. The result is the same without it, because a decision
    // made before the wait is found at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it park
    ASSERT_TRUE(cx.try_select(Selected::operation(op)));
    // The packet is stored after the selection, so the waiter may see the decision first. That is
    // why it fetches the packet through wait_packet rather than reading it directly.
    cx.store_packet(&anchor);
    cx.unpark();
  });
  EXPECT_EQ(cx.wait_until(nolm::None), Selected::operation(op));
  EXPECT_EQ(cx.wait_packet(), &anchor);
  waker.join();
}

TEST(Context, PassedDeadlineAbortsTheWait) {
  Context cx = Context::new_();
  Instant start = Instant::now();
  // Nobody selects this context, so the wait itself records the abort once the deadline has
  // passed.
  EXPECT_TRUE(cx.wait_until(start + Duration::from_millis(10)).is_aborted());
  EXPECT_GE(Instant::now() - start, Duration::from_millis(10));
  // The abort is the recorded decision: later selectors lose.
  EXPECT_FALSE(cx.try_select(Selected::disconnected()));
  EXPECT_TRUE(cx.selected().is_aborted());
}

TEST(Context, DeadlineDoesNotOverrideAnEarlierDecision) {
  Context cx = Context::new_();
  ASSERT_TRUE(cx.try_select(Selected::disconnected()));
  // The deadline has already been reached, but the decision made earlier is returned instead of an
  // abort.
  EXPECT_TRUE(cx.wait_until(Instant::now()).is_disconnected());
}

TEST(Waker, SelectsAnotherThreadsEntryAndHandsItThePacket) {
  mpmc::waker::Waker waker;
  Context mine = Context::new_();
  int my_anchor = 0;
  // Registered first, so try_select meets this thread's own entry before the other one and has to
  // pass over it.
  waker.register_(Operation::hook(my_anchor), mine);
  // Our own entry is never selected by ourselves.
  EXPECT_TRUE(waker.try_select().is_none());

  std::atomic<bool> registered{false};
  int packet = 0;
  std::thread other([&] {
    Context cx = Context::new_();
    int anchor = 0;
    waker.register_with_packet(Operation::hook(anchor), &packet, cx);
    // Set only after registration, as the last thing the other thread does before waiting, so the
    // main thread doesn't touch the waker at the same time.
    registered.store(true);
    Selected sel = cx.wait_until(nolm::None);
    // The same variable gives an equal operation each time, which is how an entry is recognised
    // here and in unregister.
    EXPECT_EQ(sel, Selected::operation(Operation::hook(anchor)));
    EXPECT_EQ(cx.wait_packet(), &packet);
  });
  while (!registered.load()) std::this_thread::yield();
  // `waker` is not synchronised; the other thread no longer touches it.
  auto entry = waker.try_select();
  ASSERT_TRUE(entry.is_some());
  // The entry carries the packet it was registered with, and the selected thread gets the same
  // pointer from wait_packet.
  EXPECT_EQ(entry->packet, &packet);
  other.join();

  // try_select has already taken the other thread's entry out, so removing our own leaves the
  // waker empty.
  EXPECT_TRUE(waker.unregister(Operation::hook(my_anchor)).is_some());
  EXPECT_TRUE(waker.is_empty());
}

TEST(Waker, DisconnectDecidesEveryWaiter) {
  mpmc::waker::Waker waker;
  Context a = Context::new_();
  Context b = Context::new_();
  int x = 0, y = 0;
  waker.register_(Operation::hook(x), a);
  waker.register_(Operation::hook(y), b);
  // Decides both contexts without removing their entries, unlike a successful try_select.
  waker.disconnect();
  EXPECT_TRUE(a.selected().is_disconnected());
  EXPECT_TRUE(b.selected().is_disconnected());
  // The entries stay until their owners take them back.
  EXPECT_TRUE(waker.unregister(Operation::hook(x)).is_some());
  EXPECT_TRUE(waker.unregister(Operation::hook(y)).is_some());
  // The entry was taken out just above, so a second attempt finds nothing.
  EXPECT_TRUE(waker.unregister(Operation::hook(y)).is_none());
}

// Several producers and several consumers: every value arrives exactly
// once (a missing or duplicated one changes the per-value counts).
void check_many_to_many(std::pair<mpmc::Sender<nolm::u32>, mpmc::Receiver<nolm::u32>> ch) {
  constexpr nolm::u32 PRODUCERS = 4, CONSUMERS = 4, PER_PRODUCER = 20000;
  // One counter for each value sent, 80000 in all. Value p * 20000 + i is its own index, up to 3 *
  // 20000 + 19999 = 79999.
  std::vector<std::atomic<nolm::u8>> seen(PRODUCERS * PER_PRODUCER);
  std::vector<std::thread> threads;
  for (nolm::u32 p = 0; p < PRODUCERS; ++p) {
    threads.emplace_back([tx = ch.first, p] {
      for (nolm::u32 i = 0; i < PER_PRODUCER; ++i) {
        ASSERT_TRUE(tx.send(p * PER_PRODUCER + i).is_ok());
      }
    });
  }
  for (nolm::u32 c = 0; c < CONSUMERS; ++c) {
    threads.emplace_back([rx = ch.second, &seen] {
      for (;;) {
        auto r = rx.recv();
        // An error means that the senders are gone and nothing is left to receive, which is each
        // consumer's only way out.
        if (r.is_err()) return;
        seen[r.value()].fetch_add(1);
      }
    });
  }
  { auto gone = std::move(ch); }
  // The pair was destroyed just above, before the joins. A sender still held by this thread would
  // keep the channel connected, and the consumers would wait forever.
  for (auto& t : threads) t.join();
  for (nolm::usize i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "value " << i;
}

TEST(Flavours, ManyConsumersReceiveEveryValueOnce) {
  {
    SCOPED_TRACE("list");
    check_many_to_many(mpmc::channel<nolm::u32>());
  }
  {
    SCOPED_TRACE("array");
    check_many_to_many(mpmc::sync_channel<nolm::u32>(8));
  }
  {
    SCOPED_TRACE("zero");
    // With no buffer, each send has to meet a receiver, so this flavour exercises the waiting path
    // the most.
    check_many_to_many(mpmc::sync_channel<nolm::u32>(0));
  }
}

TEST(Flavours, LengthAndCapacity) {
  auto [ltx, lrx] = mpmc::channel<int>();
  EXPECT_TRUE(ltx.capacity().is_none());
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(ltx.send(i).is_ok());
  EXPECT_EQ(lrx.len(), 70u);  // across block boundaries
  // Values come out in the order sent, 0 to 32, leaving 70 - 33 = 37.
  for (int i = 0; i < 33; ++i) ASSERT_EQ(lrx.recv().unwrap(), i);
  EXPECT_EQ(ltx.len(), 37u);

  auto [atx, arx] = mpmc::sync_channel<int>(3);
  EXPECT_EQ(*atx.capacity(), 3u);
  for (int round = 0; round < 5; ++round) {  // the ring wraps
    // try_send doesn't block, so a slot not freed in the round before would show as a failure
    // rather than a hang.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(atx.try_send(i).is_ok());
    EXPECT_EQ(arx.len(), 3u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(arx.recv().unwrap(), i);
    EXPECT_TRUE(arx.is_empty());
  }

  auto [ztx, zrx] = mpmc::sync_channel<int>(0);
  // A capacity of zero is still a capacity, unlike the none of the unbounded channel above.
  EXPECT_EQ(*ztx.capacity(), 0u);
  EXPECT_EQ(zrx.len(), 0u);
}

}  // namespace
