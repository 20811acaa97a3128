// Comparisons that are not a total order: random answers, "always less",
// a cycle of three, and an order that lies now and then. Every sort must
// end with a permutation of its input or panic with the order-violation
// message; run under AddressSanitizer this also shows that no path reads or
// writes out of bounds.
//
// A panic ends the process, so the trials run in forked children: a child
// runs trial after trial and reports each finished one on a pipe; when a
// trial panics, the next child carries on after it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/src/slice/sort/sort.h"

namespace {

namespace sort = nolm::core::slice::sort;
using nolm::Slice;
using nolm::u64;
using nolm::usize;

constexpr const char* kViolation =
    "user-provided comparison function does not correctly implement a total order";

struct Outcome {
  int finished = 0;
  int panicked = 0;
  std::string failure;  // empty: every trial finished with a permutation or panicked as expected
};

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<usize>(n));
  }
  return s;
}

// Runs trial(0) .. trial(count - 1); a trial returns whether its slice
// ended as a permutation of its input.
Outcome run_trials(int count, const std::function<bool(int)>& trial) {
  Outcome out;
  int next = 0;
  while (next < count && out.failure.empty()) {
    int progress[2], err[2];
    if (::pipe(progress) != 0 || ::pipe(err) != 0) {
      out.failure = "pipe failed";
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(progress[0]);
      ::close(err[0]);
      ::dup2(err[1], 2);
      for (int i = next; i < count; ++i) {
        const char c = trial(i) ? 'y' : 'n';
        if (::write(progress[1], &c, 1) != 1 || c == 'n') ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(progress[1]);
    ::close(err[1]);
    const std::string done = read_all(progress[0]);
    const std::string err_text = read_all(err[0]);
    ::close(progress[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const int at = next + static_cast<int>(done.size());
    if (!done.empty() && done.back() == 'n') {
      out.failure = "trial " + std::to_string(at - 1) + " lost or duplicated elements";
      break;
    }
    out.finished += static_cast<int>(done.size());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && at == count) break;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT &&
        err_text.find(kViolation) != std::string::npos &&
        err_text.find("AddressSanitizer") == std::string::npos) {
      ++out.panicked;
      next = at + 1;
      continue;
    }
    out.failure = "trial " + std::to_string(at) + " ended with status " + std::to_string(status) +
                  ": " + err_text;
  }
  return out;
}

// The lengths tried: every length through the eager small-sort range, and
// a few long ones that reach the quicksorts and the merges.
usize length_of(int trial) {
  static const usize kLong[] = {65, 100, 500, 1000, 4097, 20'000};
  return trial < 80 ? static_cast<usize>(trial % 80) : kLong[trial % 6];
}

// Sorts distinct values with `is_less` and checks that the result holds
// each of them once.
template <class T, class MakeLess>
bool sort_and_check(int trial, bool stable, MakeLess make_less) {
  const usize n = length_of(trial);
  std::vector<T> v;
  std::vector<u64> keys(n);
  std::iota(keys.begin(), keys.end(), u64{1});
  std::mt19937_64 rng(static_cast<u64>(trial));
  std::shuffle(keys.begin(), keys.end(), rng);
  for (u64 k : keys) v.push_back(T(k));
  auto is_less = make_less(rng);
  if (stable) {
    sort::sort_by(Slice<T>(v.data(), v.size()), is_less);
  } else {
    sort::sort_unstable_by(Slice<T>(v.data(), v.size()), is_less);
  }
  std::vector<u64> got;
  for (const T& x : v) got.push_back(u64(x));
  std::sort(got.begin(), got.end());
  std::sort(keys.begin(), keys.end());
  return got == keys;
}

// A value that is not trivially copyable: sorted through pointers.
struct Boxed {
  std::string text;
  explicit Boxed(u64 k)
      : text(std::to_string(k) + " as a string long enough to own a heap block") {}
  explicit operator u64() const { return std::stoull(text); }
};

struct RandomLess {
  std::mt19937_64* rng;
  template <class T>
  bool operator()(const T&, const T&) const {
    return ((*rng)() & 1) != 0;
  }
};

u64 value_of(u64 x) {
  return x;
}
u64 value_of(const Boxed& b) {
  return u64(b);
}

struct Case {
  const char* name;
  std::function<bool(int, bool)> run;
};

template <class T>
std::vector<Case> cases() {
  return {
      {"random answers",
       [](int t, bool stable) {
         return sort_and_check<T>(t, stable, [](std::mt19937_64& rng) { return RandomLess{&rng}; });
       }},
      {"always less",
       [](int t, bool stable) {
         return sort_and_check<T>(
             t, stable, [](std::mt19937_64&) { return [](const T&, const T&) { return true; }; });
       }},
      {"a cycle of three",
       [](int t, bool stable) {
         return sort_and_check<T>(t, stable, [](std::mt19937_64&) {
           return [](const T& a, const T& b) { return (value_of(a) + 1) % 3 == value_of(b) % 3; };
         });
       }},
      {"an order that lies rarely",
       [](int t, bool stable) {
         return sort_and_check<T>(t, stable, [](std::mt19937_64& rng) {
           return [&rng](const T& a, const T& b) {
             if (rng() % 4096 == 0) return (rng() & 1) != 0;
             return value_of(a) < value_of(b);
           };
         });
       }},
      {"an order that lies now and then",
       [](int t, bool stable) {
         return sort_and_check<T>(t, stable, [](std::mt19937_64& rng) {
           return [&rng](const T& a, const T& b) {
             if (rng() % 64 == 0) return (rng() & 1) != 0;
             return value_of(a) < value_of(b);
           };
         });
       }},
  };
}

template <class T>
void check_all(int trials_per_case, int* panics) {
  for (bool stable : {true, false}) {
    for (const Case& c : cases<T>()) {
      const Outcome o = run_trials(trials_per_case, [&](int t) { return c.run(t, stable); });
      EXPECT_EQ(o.failure, "") << c.name << (stable ? " (stable)" : " (unstable)");
      EXPECT_EQ(o.finished + o.panicked, trials_per_case) << c.name;
      *panics += o.panicked;
    }
  }
}

TEST(SortOrdViolation, EndsWithAPermutationOrTheViolationPanicOnIntegers) {
  int panics = 0;
  check_all<u64>(140, &panics);
  // Random answers make the bidirectional merges miss each other often.
  EXPECT_GT(panics, 0);
}

TEST(SortOrdViolation, EndsWithAPermutationOrTheViolationPanicThroughPointers) {
  int panics = 0;
  check_all<Boxed>(100, &panics);
  EXPECT_GT(panics, 0);
}

TEST(SortOrdViolation, NeverLessKeepsTheInput) {
  // "Never less" is a (trivial) total order: the stable sort must keep the
  // input as it is.
  std::vector<u64> v(1000);
  std::iota(v.begin(), v.end(), 0);
  std::shuffle(v.begin(), v.end(), std::mt19937_64(9));
  std::vector<u64> w = v;
  sort::sort_by(Slice<u64>(w.data(), w.size()), [](u64, u64) { return false; });
  EXPECT_EQ(w, v);
}

}  // namespace
