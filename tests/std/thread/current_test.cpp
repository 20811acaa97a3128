// The current-thread slot: lazy creation, set_current, the OS thread id and
// the state after the thread's local data was released.
#include "std/src/thread/current.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "lang/prelude.h"
#include "std/src/thread/id.h"
#include "support/panic_message.h"
#include "support/process.h"

namespace {

using nolm::u64;
using nolm::alloc::string::String;
using nolm::std::thread::Thread;
using nolm::std::thread::ThreadId;
namespace current = nolm::std::thread::current;

// Runs `f` on a fresh thread the library did not create.
template <class F>
void on_fresh_thread(F f) {
  std::thread t(f);
  t.join();
}

TEST(Current, AForeignThreadGetsOneUnnamedHandleWithItsId) {
  on_fresh_thread([] {
    EXPECT_EQ(current::CURRENT, current::NONE);
    EXPECT_TRUE(current::try_current().is_none());  // does not create one
    EXPECT_EQ(current::CURRENT, current::NONE);
    Thread first = current::current();
    Thread again = current::current();
    Thread lenient = current::current_or_unnamed();
    EXPECT_TRUE(Thread::ptr_eq(first, again));
    EXPECT_TRUE(Thread::ptr_eq(first, lenient));
    EXPECT_TRUE(Thread::ptr_eq(first, *current::try_current()));
    EXPECT_TRUE(first.name().is_none());
    EXPECT_TRUE(first.id() == nolm::std::thread::current_id());
    EXPECT_EQ(current::CURRENT, reinterpret_cast<nolm::usize>(first.as_ptr()));
  });
}

TEST(Current, AnIdAssignedBeforeTheHandleIsKept) {
  on_fresh_thread([] {
    ThreadId id = nolm::std::thread::current_id();
    EXPECT_TRUE(current::current().id() == id);
  });
}

TEST(Current, DifferentThreadsGetDifferentHandles) {
  u64 other_id = 0;
  on_fresh_thread([&] { other_id = current::current().id().as_u64(); });
  Thread mine = current::current();
  EXPECT_NE(mine.id().as_u64(), other_id);
}

TEST(Current, SetCurrentStoresTheGivenHandle) {
  on_fresh_thread([] {
    Thread named = Thread::new_(ThreadId::new_(), String::from("set"));
    ASSERT_TRUE(current::set_current(named).is_ok());
    Thread now = current::current();
    EXPECT_TRUE(Thread::ptr_eq(now, named));
    EXPECT_EQ(std::string((*now.name()).ptr, 3), "set");
    // The thread took the handle's id.
    EXPECT_TRUE(nolm::std::thread::current_id() == named.id());
    // The slot is taken now: the handle comes back.
    Thread second = Thread::new_(named.id(), String::from("late"));
    auto r = current::set_current(second);
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(Thread::ptr_eq(r.error(), second));
  });
}

TEST(Current, SetCurrentRefusesAHandleWithAnotherId) {
  on_fresh_thread([] {
    ThreadId mine = nolm::std::thread::current_id();
    Thread stranger = Thread::new_unnamed(ThreadId::new_());
    auto r = current::set_current(stranger);
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(Thread::ptr_eq(r.error(), stranger));
    EXPECT_EQ(current::CURRENT, current::NONE);
    EXPECT_TRUE(current::current().id() == mine);
  });
}

TEST(Current, SetCurrentFailsAfterCurrentMadeAHandle) {
  on_fresh_thread([] {
    Thread made = current::current();
    auto r = current::set_current(Thread::new_unnamed(made.id()));
    EXPECT_TRUE(r.is_err());
    EXPECT_TRUE(Thread::ptr_eq(current::current(), made));
  });
}

TEST(Current, OsIdIsTheKernelThreadId) {
  EXPECT_EQ(current::current_os_id(), u64(syscall(SYS_gettid)));
  u64 other = 0;
  on_fresh_thread([&] {
    other = current::current_os_id();
    EXPECT_EQ(other, u64(syscall(SYS_gettid)));
  });
  EXPECT_NE(other, current::current_os_id());
}

TEST(Current, AfterReleaseCurrentPanicsAndTheLenientFormGivesFreshUnnamedHandles) {
  on_fresh_thread([] {
    Thread before = current::current();
    current::release_at_thread_exit();
    EXPECT_EQ(current::CURRENT, current::DESTROYED);
    EXPECT_TRUE(current::try_current().is_none());

    auto message = nolm_test::panic_message([] { Thread t = current::current(); });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message,
              "use of std::thread::current() is not possible after the thread's local data has "
              "been destroyed");

    Thread a = current::current_or_unnamed();
    Thread b = current::current_or_unnamed();
    EXPECT_FALSE(Thread::ptr_eq(a, b));  // not stored
    EXPECT_FALSE(Thread::ptr_eq(a, before));
    EXPECT_TRUE(a.id() == before.id());
    EXPECT_TRUE(a.name().is_none());
    EXPECT_EQ(current::CURRENT, current::DESTROYED);
    // Nothing can be stored any more either.
    EXPECT_TRUE(current::set_current(Thread::new_unnamed(before.id())).is_err());
    // Releasing again is harmless.
    current::release_at_thread_exit();
    EXPECT_EQ(current::CURRENT, current::DESTROYED);
  });
}

// What a destructor that runs after the thread-local teardown sees.
struct LateView {
  nolm::usize slot = 0;
  std::optional<std::string> current_panic;
  bool lenient_unnamed = false;
  u64 lenient_id = 0;
  bool lenient_stored = true;
};

void look_late(void* p) {
  LateView& v = *static_cast<LateView*>(p);
  v.slot = current::CURRENT;
  v.current_panic = nolm_test::panic_message([] { Thread t = current::current(); });
  Thread lenient = current::current_or_unnamed();
  v.lenient_unnamed = lenient.name().is_none();
  v.lenient_id = lenient.id().as_u64();
  v.lenient_stored = current::try_current().is_some();
}

TEST(Current, AfterThreadLocalTeardownCurrentPanicsAndTheLenientFormIsUnnamed) {
  // The thread-exit guard key is made with the first handle; a key made
  // later has its destructor run after the guard's.
  Thread made_first = current::current();
  pthread_key_t late;
  ASSERT_EQ(pthread_key_create(&late, &look_late), 0);

  LateView view;
  u64 id = 0;
  on_fresh_thread([&] {
    Thread named = Thread::new_(ThreadId::new_(), String::from("short-lived"));
    id = named.id().as_u64();
    ASSERT_TRUE(current::set_current(named).is_ok());
    pthread_setspecific(late, &view);
  });
  pthread_key_delete(late);

  EXPECT_EQ(view.slot, current::DESTROYED);
  ASSERT_TRUE(view.current_panic.has_value());
  EXPECT_EQ(*view.current_panic,
            "use of std::thread::current() is not possible after the thread's local data has "
            "been destroyed");
  EXPECT_TRUE(view.lenient_unnamed);  // the stored name is gone with the handle
  EXPECT_EQ(view.lenient_id, id);     // the id is not
  EXPECT_FALSE(view.lenient_stored);
}

TEST(Current, TheHandleIsReleasedAtThreadExit) {
  // The slot's reference goes away with the thread: the record survives
  // only through the copy taken here.
  std::optional<Thread> kept;
  on_fresh_thread([&] { kept = current::current(); });
  ASSERT_TRUE(kept.has_value());
  // One owner left: parking state etc. of a dead thread stays readable.
  EXPECT_EQ(nolm::alloc::sync::internal::inner_of(kept->as_ptr())->strong.load(), 1u);
}

TEST(Current, TheMainThreadOfAProgramIsNamedMain) {
  nolm_test::RunResult r = nolm_test::run_fixture("thread_main");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(r.out,
            "debug Thread { id: ThreadId(1), name: Some(\"main\"), .. }\n"
            "same true\n"
            "cname main 5\n"
            "native none\n"
            "foreign none\n");
}

TEST(CurrentDeathTest, AskingWhileTheHandleIsBeingMadeAborts) {
  // Only the allocator, called while the handle is made, can see BUSY.
  EXPECT_EXIT(
      {
        current::CURRENT = current::BUSY;
        Thread t = current::current();
      },
      testing::KilledBySignal(SIGABRT),
      "fatal runtime error: \nAttempted to access thread-local data while allocating said "
      "data.\nDo not access functions that allocate in the global allocator!\nThis is a bug in "
      "the global allocator.\n, aborting\n");
}

}  // namespace
