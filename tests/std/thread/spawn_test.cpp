// Spawning threads: return values and panic payloads through `join`, names,
// stack sizes, detached threads and whole-process behaviour (the panic
// report of a spawned thread, a refused spawn, a result whose drop panics)
// through tests/programs/spawn_process.
#include "std/src/thread/builder.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "lang/prelude.h"
#include "std/src/thread/current.h"
#include "std/src/thread/functions.h"
#include "std/src/sys/thread/unix.h"
#include "support/panic_message.h"
#include "support/process.h"
#include "support/text.h"

namespace {

using nolm::BoxAny;
using nolm::Str;
using nolm::Unit;
using nolm::usize;
using nolm::alloc::string::String;
using nolm::std::thread::Builder;
using nolm::std::thread::ThreadId;
namespace thread = nolm::std::thread;

using nolm_test::text;

using nolm_test::payload_text;

// The stack size the calling thread was created with.
usize own_stack_size() {
  // The attributes are read from the running thread and not from the request, so the result is the
  // stack the C library really provided. pthread_getattr_np can allocate memory inside attr, which
  // is why the function destroys it before returning.
  pthread_attr_t attr;
  EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  size_t size = 0;
  EXPECT_EQ(pthread_attr_getstacksize(&attr, &size), 0);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(Spawn, JoinGivesTheFunctionsValue) {
  auto number = thread::spawn([] { return 6 * 7; });
  auto owned = thread::spawn([] { return String::from("made on another thread"); });
  // A closure without a return value gives join nothing to compare, so this flag is the evidence
  // that it ran.
  std::atomic<bool> ran{false};
  auto nothing = thread::spawn([&ran] { ran = true; });

  auto n = std::move(number).join();
  ASSERT_TRUE(n.is_ok());
  EXPECT_EQ(n.value(), 42);
  auto s = std::move(owned).join();
  ASSERT_TRUE(s.is_ok());
  EXPECT_EQ(text(s.value().as_str()), "made on another thread");
  auto u = std::move(nothing).join();
  // A void closure must give Unit as its value type, since a Result cannot hold void.
  static_assert(std::is_same_v<decltype(u), nolm::core::result::Result<Unit, BoxAny>>);
  EXPECT_TRUE(u.is_ok());
  EXPECT_TRUE(ran);
}

TEST(Spawn, APanicReachesJoinAsItsPayload) {
  // The return type is spelled out because the body has no return statement: the lambda would
  // otherwise deduce void and the handle would carry Unit instead of int.
  auto plain = thread::spawn([]() -> int { nolm::core::panicking::panic("plain text"); });
  auto formatted = thread::spawn([] { NOLM_PANIC("worker {} gave up", 3); });

  auto p = std::move(plain).join();
  ASSERT_TRUE(p.is_err());
  // The payload type depends on how the panic was raised: fixed text travels as a Str, formatted
  // text as an owned String. downcast_ref gives null for any other type, so these checks pin the
  // type before the text is compared.
  ASSERT_NE(p.error().downcast_ref<Str>(), nullptr);
  EXPECT_EQ(payload_text(p.error()), "plain text");
  auto f = std::move(formatted).join();
  ASSERT_TRUE(f.is_err());
  ASSERT_NE(f.error().downcast_ref<String>(), nullptr);
  EXPECT_EQ(payload_text(f.error()), "worker 3 gave up");
}

TEST(Spawn, TheHandleIsTheNewThreadsCurrentThread) {
  auto h = Builder()
               .name(String::from("worker-7"))
               .spawn([] {
                 // The thread reports its id and name as plain values, so they can be compared
                 // with the handle's view after it has ended.
                 thread::Thread me = thread::current::current();
                 return std::pair<nolm::u64, std::string>(me.id().as_u64(), text(*me.name()));
               })
               .unwrap();
  // The id is copied out now because join uses up the handle.
  const ThreadId id = h.thread().id();
  EXPECT_NE(id, thread::current::current().id());
  ASSERT_TRUE(h.thread().name().is_some());
  EXPECT_EQ(text(*h.thread().name()), "worker-7");
  auto r = std::move(h).join();
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value().first, id.as_u64());
  EXPECT_EQ(r.value().second, "worker-7");

  // The missing name is checked from both sides, inside the thread and through the handle; the
  // handle has to be asked before it is moved into join.
  auto unnamed = thread::spawn([] { return thread::current::current().name().is_none(); });
  EXPECT_TRUE(unnamed.thread().name().is_none());
  EXPECT_TRUE(std::move(unnamed).join().unwrap());
}

TEST(Spawn, TheSystemSeesTheNameCutTo15Bytes) {
  auto h = Builder()
               .name(String::from("a-rather-long-thread-name"))
               .spawn([] {
                 // Linux keeps 16 bytes per thread name including the NUL, so the 25-byte name
                 // loses everything after its first 15 bytes. The buffer is larger than that, so
                 // the cut cannot come from the reader.
                 char buf[32] = {};
                 EXPECT_EQ(pthread_getname_np(pthread_self(), buf, sizeof buf), 0);
                 return std::string(buf);
               })
               .unwrap();
  EXPECT_EQ(std::move(h).join().unwrap(), "a-rather-long-t");
}

TEST(Spawn, ANameWithANulBytePanicsInTheSpawner) {
  // The explicit length of 8 keeps the NUL and the four letters behind it in the name; a length
  // found by searching for the NUL would stop at 3 and leave nothing to refuse.
  auto message = nolm_test::panic_message(
      [] { (void)Builder().name(String::from(Str("bad\0name", 8))).spawn([] {}); });
  ASSERT_TRUE(message.has_value());
  // With position 0, rfind can match only at the start, which makes this a prefix check that
  // leaves the error detail after it open.
  EXPECT_EQ(message->rfind("thread name may not contain interior null bytes", 0), 0u) << *message;
}

TEST(Spawn, TheBuildersStackSizeIsUsed) {
  // Only a lower bound holds: the C library hands out a cached stack of up
  // to four times the request. Sizes above the 2 MiB default show that the
  // builder's size replaced it; sizes below the C library's minimum are
  // raised to the minimum.
  for (usize size : {usize{256} << 10, usize{3} << 20, usize{5} << 20}) {
    auto h = Builder().stack_size(size).spawn([] { return own_stack_size(); }).unwrap();
    usize got = std::move(h).join().unwrap();
    // The maximum covers a system whose minimum is above the smallest request, 256 KiB.
    EXPECT_GE(got, std::max(size, nolm::std::sys::thread::unix::min_stack()))
        << "asked for " << size;
  }
}

TEST(Spawn, IsFinishedOnceTheThreadHasStoredItsResult) {
  // The closure cannot return before this flag is set, so the first is_finished check below has a
  // certain answer and does not race with the thread.
  std::atomic<bool> release{false};
  auto h = thread::spawn([&release] {
    while (!release.load()) thread::yield_now();
    return 1;
  });
  EXPECT_FALSE(h.is_finished());
  release = true;
  while (!h.is_finished()) thread::yield_now();
  // Asking is_finished leaves the result in place, so join still delivers it.
  EXPECT_EQ(std::move(h).join().unwrap(), 1);
}

// Counts its destruction once it carries a value.
struct Tracked {
  std::atomic<int>* drops;
  explicit Tracked(std::atomic<int>* d) : drops(d) {}
  // A move hands the counter over and clears the source, so a value moved many times on its way
  // out of a thread is counted once, by its last holder.
  Tracked(Tracked&& o) noexcept : drops(o.drops) { o.drops = nullptr; }
  ~Tracked() {
    if (drops != nullptr) drops->fetch_add(1);
  }
};

TEST(Spawn, ADroppedHandleDetachesAndTheResultIsDroppedByTheThread) {
  std::atomic<int> drops{0};
  std::atomic<bool> release{false};
  {
    auto h = thread::spawn([&] {
      while (!release.load()) thread::yield_now();
      return Tracked(&drops);
    });
  }
  // The thread is still held in its loop, so no Tracked exists yet although the handle is already
  // gone.
  EXPECT_EQ(drops.load(), 0);
  // From here nobody can join, so the wait below is the only synchronisation. It also keeps drops
  // and release alive in this frame while the detached thread uses them.
  release = true;
  while (drops.load() == 0) thread::yield_now();
  EXPECT_EQ(drops.load(), 1);
}

TEST(Spawn, AJoinedValueBelongsToTheJoiner) {
  std::atomic<int> drops{0};
  auto r = thread::spawn([&] { return Tracked(&drops); }).join();
  ASSERT_TRUE(r.is_ok());
  // The value now sits inside r; the emptied objects it was moved from did not count.
  EXPECT_EQ(drops.load(), 0);
  { Tracked taken = std::move(r).value(); }
  // The block above moved the value out of r and destroyed it at its closing brace. What remains
  // in r has a null counter, so destroying r adds nothing.
  EXPECT_EQ(drops.load(), 1);
}

// ---- whole processes ------------------------------------------------------

nolm_test::RunResult run_scenario(const std::string& what, nolm_test::RunOptions options = {}) {
  // The scenario name replaces whatever arguments the caller set, while its environment settings
  // are kept; options is a copy, so the caller's object does not change.
  options.args = {what};
  return nolm_test::run_fixture("spawn_process", options);
}

TEST(SpawnProcess, APanickingThreadIsReportedAndItsPayloadJoined) {
  auto r = run_scenario("panic-named");
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.out, "joined: Err(the worker gave up)\n");
  // The text between the parentheses and the source location vary, so the report is checked in
  // three pieces around them.
  EXPECT_NE(r.err.find("\nthread 'worker' ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(") panicked at "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(":\nthe worker gave up\n"), std::string::npos) << r.err;
}

TEST(SpawnProcess, AThreadThatCannotBeCreatedPanicsTheSpawner) {
  // A default stack no system can give: the free `spawn` panics with the
  // error, `Builder::spawn` returns it.
  auto r = run_scenario("spawn-fails", {.env = {"NOLM_MIN_STACK=4611686018427387904"}});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  // 101 is the exit status of a process ended by a panic in its main thread. The requested stack
  // is 2^62 bytes.
  EXPECT_EQ(r.exit_code(), 101) << r.err;
  EXPECT_EQ(r.out.rfind("builder: Err(", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("\nfailed to spawn thread: "), std::string::npos) << r.err;
}

TEST(SpawnProcess, TheDefaultStackComesFromNolmMinStackReadOnce) {
  auto r = run_scenario("stack-sizes", {.env = {"NOLM_MIN_STACK=1048576"}});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  // MIN before and after the first spawn, then whether each thread's stack
  // has the size: the cached one (twice, the variable changed in between)
  // and the builder's own.
  EXPECT_EQ(r.out, "MIN 0\nMIN 1048576\ndefault ok\ndefault after change ok\nbuilder ok\n");

  // The variable is removed explicitly so that a value in the test runner's own environment cannot
  // leak in. The expected 2097152 is 2 MiB.
  auto unset = run_scenario("stack-sizes-default", {.unset_env = {"NOLM_MIN_STACK"}});
  EXPECT_EQ(unset.out, "MIN 2097152\ndefault ok\n") << unset.err;
  // Text that is not a number must act like an unset variable, not like zero or an error.
  auto junk = run_scenario("stack-sizes-default", {.env = {"NOLM_MIN_STACK=lots"}});
  EXPECT_EQ(junk.out, "MIN 2097152\ndefault ok\n") << junk.err;
}

TEST(SpawnProcess, AResultWhoseDropPanicsIsAFatalError) {
  auto r = run_scenario("result-drop-panics");
  // The process has to die by a signal; an exit code, even 101, would mean the panic was treated
  // as an ordinary one.
  ASSERT_TRUE(r.signaled()) << r.describe() << r.err;
  EXPECT_EQ(r.term_signal(), SIGABRT);
  EXPECT_NE(r.err.find("dropping the result\n"), std::string::npos) << r.err;
  const std::string tail = "fatal runtime error: thread result panicked on drop, aborting\n";
  // Without this check a shorter output would make the subtraction below wrap around, and substr
  // would throw instead of reporting a mismatch.
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  // Comparing the end of the output shows that nothing is written after the fatal message.
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

}  // namespace
