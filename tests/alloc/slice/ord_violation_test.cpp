// Comparisons that are not a total order: random answers, "always less",
// a cycle of three, and orders that lie now and then; and comparisons that
// panic part-way. Every sort must end with a permutation of its input,
// whether it finishes or panics (with the order-violation message, or the
// comparison's own panic): the guards that hold elements aside must put
// them back as the panic unwinds. Run under AddressSanitizer this also
// shows that no path reads or writes out of bounds or leaks its scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/src/panicking.h"
#include "alloc/src/slice/sort.h"
#include "std/src/panic.h"
#include "std/src/panic/hook.h"

namespace {

namespace sort = nolm::alloc::slice;
using nolm::Slice;
using nolm::Str;
using nolm::u64;
using nolm::usize;

constexpr const char* kViolation =
    "user-provided comparison function does not correctly implement a total order";
constexpr char kGaveUp[] = "the comparison gave up";

// Keeps the expected panics off standard error while it lives.
struct QuietPanics {
  QuietPanics() {
    nolm::std::panic::set_hook([](const nolm::std::panic::PanicHookInfo&) {});
  }
  ~QuietPanics() { (void)nolm::std::panic::take_hook(); }
};

struct Outcome {
  int finished = 0;
  int panicked = 0;
  std::string failure;  // empty: every trial ended as it may
};

enum class Ending { Finished, Violation, GaveUp, Other };

// Runs `sort_it` under a panic catch and tells how it ended.
template <class F>
Ending run_caught(F&& sort_it) {
  auto r = nolm::std::panic::catch_unwind(sort_it);
  if (r.is_ok()) return Ending::Finished;
  const Str* text = r.error().template downcast_ref<Str>();
  if (text == nullptr) return Ending::Other;
  const std::string s(text->data(), text->size());
  if (s == kViolation) return Ending::Violation;
  if (s == kGaveUp) return Ending::GaveUp;
  return Ending::Other;
}

// The lengths tried: every length through the eager small-sort range, and
// a few long ones that reach the quicksorts and the merges.
usize length_of(int trial) {
  static const usize kLong[] = {65, 100, 500, 1000, 4097, 20'000};
  return trial < 80 ? static_cast<usize>(trial % 80) : kLong[trial % 6];
}

// A value that is not trivially copyable: sorted through pointers.
struct Boxed {
  std::string text;
  explicit Boxed(u64 k)
      : text(std::to_string(k) + " as a string long enough to own a heap block") {}
  explicit operator u64() const { return std::stoull(text); }
};

u64 value_of(u64 x) {
  return x;
}
u64 value_of(const Boxed& b) {
  return u64(b);
}

// Sorts distinct values with the comparison `make_less(rng)` builds and
// checks that the slice holds each of them once afterwards, however the
// sort ended. `allowed` is the panic the comparison may cause.
template <class T, class MakeLess>
std::string sort_and_check(int trial, bool stable, Ending allowed, Outcome& out,
                           MakeLess make_less) {
  const usize n = length_of(trial);
  std::vector<u64> keys(n);
  std::iota(keys.begin(), keys.end(), u64{1});
  std::mt19937_64 rng(static_cast<u64>(trial));
  std::shuffle(keys.begin(), keys.end(), rng);
  std::vector<T> v;
  for (u64 k : keys) v.push_back(T(k));
  auto is_less = make_less(rng, n);

  const Ending ending = run_caught([&] {
    if (stable) {
      sort::sort_by(Slice<T>(v.data(), v.size()), is_less);
    } else {
      sort::sort_unstable_by(Slice<T>(v.data(), v.size()), is_less);
    }
  });
  if (ending == Ending::Finished) {
    ++out.finished;
  } else if (ending == allowed) {
    ++out.panicked;
  } else {
    return "trial " + std::to_string(trial) + " panicked with an unexpected payload";
  }

  std::vector<u64> got;
  for (const T& x : v) got.push_back(value_of(x));
  std::sort(got.begin(), got.end());
  std::sort(keys.begin(), keys.end());
  if (got != keys) return "trial " + std::to_string(trial) + " lost or duplicated elements";
  return "";
}

struct RandomLess {
  std::mt19937_64* rng;
  template <class T>
  bool operator()(const T&, const T&) const {
    return ((*rng)() & 1) != 0;
  }
};

// A correct order whose comparison panics at the `limit`-th call.
struct GivesUp {
  usize calls;
  usize limit;
  template <class T>
  bool operator()(const T& a, const T& b) {
    if (++calls == limit) nolm::core::panicking::panic(kGaveUp);
    return value_of(a) < value_of(b);
  }
};

template <class T>
Outcome run_case(const char* name, int trials, bool stable) {
  Outcome out;
  const std::string which = name;
  for (int t = 0; t < trials && out.failure.empty(); ++t) {
    if (which == "random answers") {
      out.failure = sort_and_check<T>(t, stable, Ending::Violation, out,
                                      [](std::mt19937_64& rng, usize) { return RandomLess{&rng}; });
    } else if (which == "always less") {
      out.failure = sort_and_check<T>(
          t, stable, Ending::Violation, out,
          [](std::mt19937_64&, usize) { return [](const T&, const T&) { return true; }; });
    } else if (which == "a cycle of three") {
      out.failure =
          sort_and_check<T>(t, stable, Ending::Violation, out, [](std::mt19937_64&, usize) {
            return [](const T& a, const T& b) { return (value_of(a) + 1) % 3 == value_of(b) % 3; };
          });
    } else if (which == "lies now and then" || which == "lies rarely") {
      const u64 odds = which == "lies rarely" ? 4096 : 64;
      out.failure =
          sort_and_check<T>(t, stable, Ending::Violation, out, [odds](std::mt19937_64& rng, usize) {
            return [&rng, odds](const T& a, const T& b) {
              if (rng() % odds == 0) return (rng() & 1) != 0;
              return value_of(a) < value_of(b);
            };
          });
    } else if (which == "panics part-way") {
      // Somewhere within the roughly n log2 n comparisons of the sort.
      out.failure =
          sort_and_check<T>(t, stable, Ending::GaveUp, out, [](std::mt19937_64& rng, usize n) {
            const usize budget = n * (64 - __builtin_clzll(n | 1)) + 1;
            return GivesUp{0, 1 + rng() % budget};
          });
    }
  }
  return out;
}

template <class T>
void check_all(int trials_per_case, int* panics) {
  QuietPanics quiet;
  for (bool stable : {true, false}) {
    for (const char* name : {"random answers", "always less", "a cycle of three",
                             "lies now and then", "lies rarely", "panics part-way"}) {
      const Outcome o = run_case<T>(name, trials_per_case, stable);
      EXPECT_EQ(o.failure, "") << name << (stable ? " (stable)" : " (unstable)");
      if (o.failure.empty()) {
        EXPECT_EQ(o.finished + o.panicked, trials_per_case) << name;
      }
      *panics += o.panicked;
    }
  }
}

TEST(SortOrdViolation, EndsWithAPermutationOnIntegers) {
  int panics = 0;
  check_all<u64>(140, &panics);
  // Random answers make the bidirectional merges miss each other often,
  // and every "panics part-way" trial panics.
  EXPECT_GT(panics, 0);
}

TEST(SortOrdViolation, EndsWithAPermutationForElementsMovedByConstructors) {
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
