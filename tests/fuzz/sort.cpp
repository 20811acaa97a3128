// Both sorts with three kinds of comparison: a consistent one (the stable
// sort must equal std::stable_sort, the unstable one must be ordered), one
// that answers at random (no order is owed, but the slice must stay a
// permutation of its elements), and one that panics after a number of
// calls (the panic reaches the caller and the slice is still a
// permutation). Each runs on a trivially copyable element and on one with
// a constructor, move and destructor, whose live count must not change.
#include <algorithm>
#include <string>
#include <vector>

#include "alloc/src/slice/sort.h"
#include "fuzz/fuzz.h"
#include "lang/prelude.h"
#include "std/src/panic.h"
#include "std/src/panic/hook.h"

namespace {

namespace sort = nolm::alloc::slice;
using nolm::Slice;

struct Plain {
  int key;
  int id;
};

// Counts live objects; a moved-from object keeps counting until destroyed.
struct Tracked {
  static inline long live = 0;
  int key;
  int id;
  std::string tag;  // a heap block per element past the short-string size
  Tracked(int k, int i) : key(k), id(i), tag(40, char('a' + i % 26)) { ++live; }
  Tracked(Tracked&& o) noexcept : key(o.key), id(o.id), tag(std::move(o.tag)) { ++live; }
  Tracked& operator=(Tracked&& o) noexcept {
    key = o.key;
    id = o.id;
    tag = std::move(o.tag);
    return *this;
  }
  ~Tracked() { --live; }
};

template <class T>
std::vector<int> ids(const std::vector<T>& v) {
  std::vector<int> out;
  for (const T& e : v) out.push_back(e.id);
  return out;
}

// Every id once: the slice is a permutation of what went in.
template <class T>
void check_permutation(const std::vector<T>& v, const char* what) {
  std::vector<int> got = ids(v);
  std::sort(got.begin(), got.end());
  for (size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(got[i] == int(i), what);
}

template <class T>
std::vector<T> make(const std::vector<int>& keys) {
  std::vector<T> v;
  v.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) v.push_back(T{keys[i], int(i)});
  return v;
}

template <class T>
void run(const std::vector<int>& keys, int mode, bool stable, uint64_t seed, size_t panic_after) {
  std::vector<T> v = make<T>(keys);
  Slice<T> s(v.data(), v.size());
  uint64_t state = seed | 1;
  size_t calls = 0;
  auto less = [&](const T& a, const T& b) {
    ++calls;
    if (mode == 1) {  // at random
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return (state & 1) != 0;
    }
    if (mode == 2 && calls > panic_after) NOLM_PANIC("comparison {} panicked", calls);
    return a.key < b.key;
  };
  auto result = nolm::std::panic::catch_unwind([&] {
    if (stable) {
      sort::sort_by(s, less);
    } else {
      sort::sort_unstable_by(s, less);
    }
  });
  const char* what = stable ? "stable" : "unstable";
  check_permutation(v, what);
  if (mode == 0) {
    FUZZ_CHECK(result.is_ok(), what);
    if (stable) {
      std::vector<T> expected = make<T>(keys);
      std::stable_sort(expected.begin(), expected.end(),
                       [](const T& a, const T& b) { return a.key < b.key; });
      FUZZ_CHECK(ids(v) == ids(expected), what);
    } else {
      for (size_t i = 1; i < v.size(); ++i) FUZZ_CHECK(!(v[i].key < v[i - 1].key), what);
    }
  } else if (mode == 2) {
    FUZZ_CHECK(result.is_err() == (calls > panic_after), what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comparator's panics are expected: no report for each.
  static const bool quiet =
      (nolm::std::panic::set_hook([](const nolm::std::panic::PanicHookInfo&) {}), true);
  (void)quiet;
  fuzz::Input in(data, size);
  const int mode = int(in.below(3));
  const bool stable = in.flag();
  const uint64_t seed = in.u64();
  const size_t panic_after = in.below(4096);
  const int key_range = 1 + int(in.below(1000));
  std::vector<int> keys;
  while (!in.empty() && keys.size() < 5000) keys.push_back(int(in.below(size_t(key_range))));
  // Runs of the same key and already sorted stretches are common inputs.
  if (key_range % 7 == 0) std::sort(keys.begin(), keys.begin() + long(keys.size() / 2));

  run<Plain>(keys, mode, stable, seed, panic_after);
  const long live = Tracked::live;
  run<Tracked>(keys, mode, stable, seed, panic_after);
  FUZZ_CHECK(Tracked::live == live);
  return 0;
}
