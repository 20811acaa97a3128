// Thread handles (names, Debug, raw round trips) and native threads
// (creation, stack sizes, naming, joining).
#include "std/src/thread/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "lang/prelude.h"
#include "std/src/rt.h"
#include "std/src/sys/thread/unix.h"
#include "support/panic_message.h"
#include "support/process.h"
#include "support/string_writer.h"
#include "support/text.h"

namespace {

using nolm::Str;
using nolm::u8;
using nolm::usize;
using nolm::alloc::ffi::CStr;
using nolm::alloc::string::String;
using nolm::std::thread::Thread;
using nolm::std::thread::ThreadId;
namespace native = nolm::std::sys::thread::unix;

using nolm_test::text;

// A heap closure behind the type-erased start interface; `dropped` counts
// frees without a run.
template <class F>
struct Start {
  F f;
  // May be null, in which case frees are not counted.
  std::atomic<int>* dropped;

  // The heap object passes to whoever holds the returned triple. Exactly one of run and drop must
  // be called on it, once, because both delete it: neither would leak it and both would free it
  // twice.
  static native::BoxedStart boxed(F f, std::atomic<int>* dropped = nullptr) {
    auto* s = new Start{std::move(f), dropped};
    return {s, &run, &drop};
  }
  static void run(void* p) {
    auto* s = static_cast<Start*>(p);
    s->f();
    // A run frees the closure without touching the counter, so a count of 1 can only come from a
    // start that was thrown away.
    delete s;
  }
  static void drop(void* p) {
    auto* s = static_cast<Start*>(p);
    if (s->dropped) s->dropped->fetch_add(1);
    delete s;
  }
};
// Start needs its closure type named, which a lambda does not have; this wrapper deduces it from
// the argument.
template <class F>
native::BoxedStart boxed(F f, std::atomic<int>* dropped = nullptr) {
  return Start<F>::boxed(std::move(f), dropped);
}

native::Thread spawn_native(native::BoxedStart start, usize stack = 1 << 20) {
  auto r = native::Thread::new_(stack, nolm::None, start);
  // The ASSERT macros return without a value and so cannot be used in a function that returns one.
  // After a failed check here, unwrap ends the test.
  EXPECT_TRUE(r.is_ok());
  return std::move(r).unwrap();
}

TEST(ThreadHandle, StoredNameComesBackWithAndWithoutItsNul) {
  Thread t = Thread::new_(ThreadId::new_(), String::from("worker-7"));
  ASSERT_TRUE(t.name().is_some());
  EXPECT_EQ(text(*t.name()), "worker-7");
  ASSERT_TRUE(t.cname().is_some());
  const CStr* c = *t.cname();
  // The count leaves out the terminator, hence 8 for "worker-7".
  EXPECT_EQ(c->count_bytes(), 8u);
  // Nine bytes are read, the eight letters and the NUL, and the explicit length on the expected
  // side makes the terminator part of the comparison.
  EXPECT_EQ(std::string(c->as_ptr(), 9), std::string("worker-7\0", 9));
}

TEST(ThreadHandle, UnnamedHandleHasNoNameWhileNoMainThreadIsKnown) {
  // This binary's main is not the library's entry, so no id is "main".
  ASSERT_EQ(nolm::std::rt::MAIN.load(), 0u);
  Thread t = Thread::new_unnamed(ThreadId::new_());
  EXPECT_TRUE(t.name().is_none());
  EXPECT_TRUE(t.cname().is_none());
  // Passing None as the name must behave the same as new_unnamed.
  EXPECT_TRUE(Thread::new_(ThreadId::new_(), nolm::None).name().is_none());
}

TEST(ThreadHandle, OnlyTheMainThreadsIdIsCalledMain) {
  ThreadId main_id = ThreadId::new_();
  // MAIN is shared by the whole process. It is set before the handles are made and asked for their
  // names.
  nolm::std::rt::MAIN.store(main_id.as_u64());
  Thread main = Thread::new_unnamed(main_id);
  Thread other = Thread::new_unnamed(ThreadId::new_());
  // This handle has the main id and a name of its own, to show which of the two decides.
  Thread named = Thread::new_(main_id, String::from("own"));
  ASSERT_TRUE(main.name().is_some());
  EXPECT_EQ(text(*main.name()), "main");
  EXPECT_EQ(std::string((*main.cname())->as_ptr(), 5), std::string("main\0", 5));
  EXPECT_TRUE(other.name().is_none());
  EXPECT_EQ(text(*named.name()), "own");  // a stored name wins
  // Zero means that no main thread is known, and the test of unnamed handles requires that state,
  // so it is put back.
  nolm::std::rt::MAIN.store(0);
}

TEST(ThreadHandle, InteriorNulInANamePanicsWithTheNulError) {
  // Short names take the byte loop, long ones the word-wise search.
  struct Case {
    // A std::string carries its length, so it can hold the NULs that the cases are about.
    std::string name;
    std::string error;
  } cases[] = {
      {std::string("ab\0c", 4), "NulError(2, [97, 98, 0, 99])"},
      {std::string("\0", 1), "NulError(0, [0])"},
      {std::string("abcdefghijklmnopqrst\0", 21),
       "NulError(20, [97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, "
       "112, 113, 114, 115, 116, 0])"},
  };
  // The error names the index of the NUL and then lists the bytes in decimal: "ab\0c" has it at
  // index 2 and gives 97, 98, 0, 99. The other cases put it at index 0 of a one-byte name and at
  // index 20, the last byte of 21.
  for (const Case& c : cases) {
    auto message = nolm_test::panic_message([&] {
      // Built from pointer and size, as a plain C string would end at the NUL and the name would
      // be accepted.
      String name = String::from(Str(c.name.data(), c.name.size()));
      Thread t = Thread::new_(ThreadId::new_(), std::move(name));
    });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "thread name may not contain interior null bytes: " + c.error);
  }
  // No NUL: accepted, at either length.
  EXPECT_EQ(text(*Thread::new_(ThreadId::new_(), String::from("abcdefghijklmnopqrstu")).name()),
            "abcdefghijklmnopqrstu");
}

TEST(ThreadHandle, DebugShowsIdNameAndTheNonExhaustiveMarker) {
  ThreadId id = ThreadId::new_();
  Thread named = Thread::new_(id, String::from("io"));
  Thread unnamed = Thread::new_unnamed(id);
  // The id is drawn at run time, so the expected text is put together from it.
  std::string n = std::to_string(id.as_u64());
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", named),
            "Thread { id: ThreadId(" + n + "), name: Some(\"io\"), .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", unnamed),
            "Thread { id: ThreadId(" + n + "), name: None, .. }");
}

TEST(ThreadHandle, CopiesShareOneRecordAndRawRoundTripsKeepIt) {
  Thread a = Thread::new_unnamed(ThreadId::new_());
  Thread b = a;
  EXPECT_TRUE(Thread::ptr_eq(a, b));
  EXPECT_TRUE(a.id() == b.id());
  // into_raw uses up b and yields the address of the record that a also holds; from_raw below
  // makes a handle on that same record again.
  const Thread::Inner* raw = std::move(b).into_raw();
  EXPECT_EQ(raw, a.as_ptr());
  Thread c = Thread::from_raw(raw);
  EXPECT_TRUE(Thread::ptr_eq(a, c));
  // A token given through one copy is seen through the other.
  c.unpark();
  // No thread is parked on this record, so the token stays in the parker as state 1 and can be
  // read through a.
  EXPECT_EQ(a.inner().parker.state(), 1);
}

TEST(NativeThread, RunsTheClosureAndJoinWaitsForIt) {
  std::atomic<int> ran{0};
  native::Thread t = spawn_native(boxed([&] {
    // The 20 ms delay exposes a join that returns too early: ran would still be 0 at the check.
    usleep(20000);
    ran.store(1);
  }));
  std::move(t).join();
  EXPECT_EQ(ran.load(), 1);
}

TEST(NativeThread, DroppingAnUnjoinedThreadLetsItRunToCompletion) {
  std::atomic<int> ran{0};
  {
    // The thread object is destroyed at the end of this block, most likely during the closure's
    // sleep. ran is declared outside the block because the thread still writes to it afterwards.
    native::Thread t = spawn_native(boxed([&] {
      usleep(20000);
      ran.store(1);
    }));
  }
  while (ran.load() == 0) usleep(1000);
  EXPECT_EQ(ran.load(), 1);
}

TEST(NativeThread, FailedCreationDropsTheClosureWithoutRunningIt) {
  // No address space holds a stack this large.
  std::atomic<int> ran{0}, dropped{0};
  // The closure is handed over before creation is known to succeed, so on failure new_ has to free
  // it. The request is 2^62 bytes.
  auto r = native::Thread::new_(usize(1) << 62, Str("huge"), boxed([&] { ran = 1; }, &dropped));
  ASSERT_TRUE(r.is_err());
  // The C library's own refusal (EAGAIN or ENOMEM), as an OS error.
  ASSERT_TRUE(r.error().raw_os_error().is_some()) << NOLM_TEST_FORMAT("{:?}", r.error());
  int code = *r.error().raw_os_error();
  EXPECT_TRUE(code == EAGAIN || code == ENOMEM) << code;
  EXPECT_EQ(ran.load(), 0);
  // Exactly one: 0 would mean the closure leaked, 2 that it was freed twice.
  EXPECT_EQ(dropped.load(), 1);
}

TEST(NativeThread, AStackBelowTheMinimumGetsTheMinimum) {
  usize min = native::min_stack();
  EXPECT_GE(min, native::PTHREAD_STACK_MIN_FALLBACK);
  // The requests are the two smallest values and the one just under the limit.
  for (usize request : {usize(0), usize(1), min - 1}) {
    // A plain variable is enough, because the thread writes it and this test reads it only after
    // join.
    usize seen = 0;
    native::Thread t = spawn_native(boxed([&] {
                                      pthread_attr_t attr;
                                      // Inside the lambda a failed ASSERT leaves only the closure.
                                      // seen then stays 0 and the check after join fails as well.
                                      ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
                                      pthread_attr_getstacksize(&attr, &seen);
                                      pthread_attr_destroy(&attr);
                                    }),
                                    request);
    std::move(t).join();
    EXPECT_GE(seen, min) << "requested " << request;
  }
}

TEST(NativeThread, RequestedStackSizeIsHonoured) {
  usize seen = 0;
  native::Thread t = spawn_native(boxed([&] {
                                    pthread_attr_t attr;
                                    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
                                    pthread_attr_getstacksize(&attr, &seen);
                                    pthread_attr_destroy(&attr);
                                  }),
                                  usize(4) << 20);
  std::move(t).join();
  // 4 MiB is above the helper's 1 MiB default, so a request that got lost on the way would show.
  // Only a lower bound is checked, since the C library may hand out a larger stack.
  EXPECT_GE(seen, usize(4) << 20);
}

nolm_test::RunResult run_native_calls(const std::string& scenario) {
  nolm_test::RunOptions options;
  // The scenario runs in a process of its own, so the tests below judge it by its output and exit
  // status alone.
  options.args = {scenario};
  return nolm_test::run_fixture("thread_native_calls", options);
}

TEST(NativeThread, AStackSizeRefusedWithEinvalIsRetriedOnceInWholePages) {
  auto r = run_native_calls("stack-round");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  // The first call must carry the size exactly as requested; rounding happens only after the
  // refusal. The closure survives the failed attempt and runs after the second.
  EXPECT_EQ(r.out,
            "created\nran yes\ncalls 2\nfirst is the request\n"
            "second is the request in whole pages\n");
}

TEST(NativeThread, AStackSizeRefusedTwiceIsAnInvalidInputError) {
  auto r = run_native_calls("stack-refused");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  // A second refusal ends the attempts: there is no third call, and the closure is freed without
  // having run.
  EXPECT_EQ(r.out, "error invalid stack size InvalidInput\nran no, dropped yes, calls 2\n");
}

TEST(NativeThread, AStackSizeRefusedForAnotherReasonFailsTheAssertion) {
  auto r = run_native_calls("stack-eperm");
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 101) << r.err;
  EXPECT_EQ(r.out, "");
  // The assertion compares the returned code, 1 for EPERM, with 22 for EINVAL, the one refusal
  // that leads to a retry.
  EXPECT_NE(r.err.find("assertion `left == right` failed\n  left: 1\n right: 22\n"),
            std::string::npos)
      << r.err;
}

TEST(NativeThread, SetNameShowsAtMostFifteenBytesToTheSystem) {
  // The cases lie above, exactly at and below the limit of 15 bytes.
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"abcdefghijklmnopqrst", "abcdefghijklmno"},  // 20 bytes
      {"fifteen-bytes-x", "fifteen-bytes-x"},
      {"io", "io"},
  };
  for (const Case& c : cases) {
    std::string comm;
    native::Thread t = spawn_native(boxed([&] {
      // set_name takes no thread argument and names the calling thread, so it has to run inside
      // the new one.
      native::set_name(CStr::from_ptr(c.name));
      // The directories under /proc/self/task are named by kernel thread ids, which a pthread_t is
      // not.
      long tid = syscall(SYS_gettid);
      std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
      // The kernel ends comm with a newline, which getline removes. The file must be read here, as
      // the entry disappears with the thread.
      std::getline(in, comm);
    }));
    std::move(t).join();
    EXPECT_EQ(comm, c.shown);
  }
}

TEST(NativeThread, JoinFailurePanicsWithTheOsError) {
  // Joining oneself is refused with EDEADLK.
  auto message = nolm_test::panic_message([] { native::Thread::from_id(pthread_self()).join(); });
  ASSERT_TRUE(message.has_value());
  // The text and the number 35 are those of EDEADLK on Linux.
  EXPECT_EQ(*message, "failed to join thread: Resource deadlock avoided (os error 35)");
}

}  // namespace
