// Thread-exit destructors, through the C library and through the fallback
// list: the order they run in, destructors registered while the exit
// sequence runs, and the order of the two mechanisms.
#include "std/src/sys/thread_local/destructors.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace destructors = nolm::std::sys::thread_local_::destructors;
using destructors::RegisterFn;

// What ran, in order, across threads of one test.
struct Log {
  std::mutex lock;
  std::vector<std::string> entries;

  void add(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    entries.push_back(s);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(lock);
    return std::move(entries);
  }
};

// A destructor's argument: it logs its name and, if it has a follower,
// registers the follower (with the follower's own mechanism) while the
// thread's exit sequence is running.
struct Entry {
  Log* log;
  std::string name;
  RegisterFn follower_register = nullptr;
  Entry* follower = nullptr;
};

void log_entry(void* p) {
  auto* e = static_cast<Entry*>(p);
  e->log->add(e->name);
  if (e->follower != nullptr) e->follower_register(e->follower, &log_entry);
}

struct Path {
  const char* name;
  RegisterFn register_fn;
};
void PrintTo(const Path& p, std::ostream* os) {
  *os << p.name;
}

class ThreadExitDestructors : public testing::TestWithParam<Path> {};

TEST_P(ThreadExitDestructors, RunAtThreadExitLastRegisteredFirst) {
  RegisterFn reg = GetParam().register_fn;
  Log log;
  Entry a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
  std::thread t([&] {
    reg(&a, &log_entry);
    reg(&b, &log_entry);
    reg(&c, &log_entry);
    log.add("thread body done");
  });
  t.join();
  EXPECT_EQ(log.take(), (std::vector<std::string>{"thread body done", "c", "b", "a"}));
}

TEST_P(ThreadExitDestructors, OneRegisteredByADestructorRunsInTheSameSequence) {
  RegisterFn reg = GetParam().register_fn;
  Log log;
  // "late2" is registered by "late", which is registered by "second" at
  // exit; each runs next, before the earlier "first".
  Entry late2{&log, "late2"};
  Entry late{&log, "late", reg, &late2};
  Entry first{&log, "first"}, second{&log, "second", reg, &late};
  std::thread t([&] {
    reg(&first, &log_entry);
    reg(&second, &log_entry);
  });
  t.join();
  EXPECT_EQ(log.take(), (std::vector<std::string>{"second", "late", "late2", "first"}));
}

TEST_P(ThreadExitDestructors, EachThreadRunsOnlyItsOwn) {
  RegisterFn reg = GetParam().register_fn;
  Log log;
  constexpr int kThreads = 4;
  std::vector<Entry> entries;
  entries.reserve(kThreads * 2);
  for (int i = 0; i < kThreads; ++i) {
    entries.push_back(Entry{&log, "t" + std::to_string(i) + ".0"});
    entries.push_back(Entry{&log, "t" + std::to_string(i) + ".1"});
  }
  for (int i = 0; i < kThreads; ++i) {
    std::thread t([&, i] {
      reg(&entries[2 * i], &log_entry);
      reg(&entries[2 * i + 1], &log_entry);
    });
    t.join();
    std::string n = std::to_string(i);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"t" + n + ".1", "t" + n + ".0"}));
  }
}

TEST_P(ThreadExitDestructors, AThreadThatRegisteredNothingRunsNothing) {
  RegisterFn reg = GetParam().register_fn;
  Log log;
  Entry used{&log, "used"};
  std::thread([&] { reg(&used, &log_entry); }).join();
  std::thread([] {}).join();
  EXPECT_EQ(log.take(), (std::vector<std::string>{"used"}));
}

INSTANTIATE_TEST_SUITE_P(Paths, ThreadExitDestructors,
                         testing::Values(Path{"Register", &destructors::register_},
                                         Path{"FallbackList", &destructors::list::register_}),
                         [](const testing::TestParamInfo<Path>& info) {
                           return std::string(info.param.name);
                         });

// The fallback list is run by the guard key, whose destructor the C
// library calls after the destructors it keeps itself.
TEST(ThreadExitDestructors, FallbackListRunsAfterTheCLibrarysDestructors) {
  Log log;
  Entry listed{&log, "list"}, direct{&log, "direct"};
  std::thread t([&] {
    destructors::list::register_(&listed, &log_entry);
    destructors::register_(&direct, &log_entry);
  });
  t.join();
  EXPECT_EQ(log.take(), (std::vector<std::string>{"direct", "list"}));
}

// A fallback destructor registered from a C-library destructor still runs:
// the guard key's destructor comes after, and finds it on the list.
TEST(ThreadExitDestructors, FallbackRegisteredDuringTheCLibrarysSequenceRuns) {
  Log log;
  Entry listed{&log, "list"};
  Entry direct{&log, "direct", &destructors::list::register_, &listed};
  std::thread([&] { destructors::register_(&direct, &log_entry); }).join();
  EXPECT_EQ(log.take(), (std::vector<std::string>{"direct", "list"}));
}

}  // namespace
